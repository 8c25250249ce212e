// The back offices check their session every few seconds, as the real ones
// do through their API calls: once the stand-in no longer takes it, the page
// reloads and the stand-in sends it to the login page.
(function () {
  function check() {
    fetch('/__session', { credentials: 'same-origin', cache: 'no-store' }).then(function (r) {
      if (r.status === 401) location.reload();
      else setTimeout(check, 3000);
    }, function () { setTimeout(check, 3000); });
  }
  setTimeout(check, 3000);
})();
