// Fills in the splash page: the program's name and the status line, and below them a running
// bar or, in the error form, a button that asks the shell to try again. The shell appends the
// arguments as JSON literals: the name, the status, whether it is the error form, and the name
// of the handler the button posts to.
(function (name, status, error, handlerName) {
  'use strict';
  document.getElementById('name').textContent = name;
  document.getElementById('status').textContent = status;
  var column = document.querySelector('.col');
  if (error) {
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = '重试';
    button.addEventListener('click', function () {
      window.webkit.messageHandlers[handlerName].postMessage({ action: 'retry' });
    });
    column.appendChild(button);
  } else {
    var track = document.createElement('div');
    track.className = 'track';
    var run = document.createElement('div');
    run.className = 'run';
    track.appendChild(run);
    column.appendChild(track);
  }
})
