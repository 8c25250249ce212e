// Switches the capture hook on or off in this document and, through the hook's frame message,
// in its frames. The shell appends the switch as a JSON literal.
(function (on) {
  var digit = on ? 1 : 0;
  window.__orvOn = digit;
  try {
    for (var i = 0; i < frames.length; i++) frames[i].postMessage({ __orvCapSet: digit }, '*');
  } catch (e) {}
})
