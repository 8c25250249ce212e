// Tells the shell what a page passed to window.open as the new window's features, just before
// the engine asks for the window; the engine itself cannot tell "no size asked" from a size.
// The shell appends its handler name as a JSON literal.
(function (handlerName) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[handlerName];
  if (!handler || typeof window.open !== 'function') return;
  var post = Object.getPrototypeOf(handler).postMessage;
  var open = window.open;
  window.open = function (url, target, features) {
    try {
      post.call(handler, { features: features === undefined || features === null ? '' : String(features) });
    } catch (e) {}
    return open.apply(this, arguments);
  };
})
