// The frame agent, one per frame and script world. It gets a token that names its frame to the
// shell, stamps the frame's facts on the messages this world posts to the shell's handlers, and
// runs the scripts the shell sends to this very frame (the engine cannot evaluate in a chosen
// frame itself). The shell appends the arguments as JSON literals: the agent's own handler
// name and the names of the handlers whose messages carry frame facts.
(function (agentName, framedNames) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var agent = handlers && handlers[agentName];
  if (!agent) return;
  var proto = Object.getPrototypeOf(agent);
  var post = proto.postMessage;
  var token = '';
  var framed = new Set();
  framedNames.forEach(function (name) {
    try {
      if (handlers[name]) framed.add(handlers[name]);
    } catch (e) {}
  });
  var facts = function () {
    var main = false;
    try { main = window === window.top; } catch (e) {}
    return { main: main, url: String(location.href) };
  };
  var hello = post.call(agent, { op: 'hello', main: facts().main, url: facts().url }).then(
    function (t) { token = typeof t === 'string' ? t : ''; },
    function () {});

  proto.postMessage = function (body) {
    if (!framed.has(this)) return post.call(this, body);
    var self = this;
    var send = function () {
      var f = facts();
      f.token = token;
      return post.call(self, { __orvFrame: f, __orvBody: body });
    };
    // Messages posted before the token arrived wait for it, in order.
    if (token) send(); else hello.then(send);
  };

  var run = function (cmd) {
    return new Promise(function (resolve) {
      var value = (0, eval)(cmd.script);
      resolve(value);
    }).then(function (value) {
      var json = JSON.stringify(value);
      return { id: cmd.id, ok: true, json: json === undefined ? 'null' : json };
    }, function (e) {
      return { id: cmd.id, ok: false, error: String((e && e.message) || e) };
    }).catch(function (e) {
      return { id: cmd.id, ok: false, error: String(e) };
    });
  };

  // One outstanding poll per frame; the result of a command rides on the next poll.
  var poll = function (done) {
    post.call(agent, { op: 'poll', token: token, done: done }).then(function (cmd) {
      if (cmd && typeof cmd === 'object' && typeof cmd.script === 'string') {
        run(cmd).then(poll);
      } else {
        poll(null);
      }
    }, function () {});
  };
  hello.then(function () { if (token) poll(null); });
})
