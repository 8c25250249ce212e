// Clicks the shop the service chose on the shop picker: the first leaf whose text is the
// name, through the nearest ancestor that looks clickable. Answers "ok" or "none".
(function (name) {
  'use strict';
  try {
    if (typeof name !== 'string' || !name) return 'none';
    var pointer = function (el) {
      try { return getComputedStyle(el).cursor === 'pointer'; } catch (e) { return false; }
    };
    // Lists are drawn with the handler on a row, not on the text.
    var climb = function (el) {
      if (pointer(el)) return el;
      var at = el;
      for (var i = 0; i < 4 && at.parentElement; i++) {
        at = at.parentElement;
        if (pointer(at)) return at;
      }
      return at;
    };
    var els = document.querySelectorAll('div,span,p,h3,h4');
    for (var i = 0; i < els.length; i++) {
      if (els[i].children.length) continue;
      if (String(els[i].innerText || '').trim() !== name) continue;
      climb(els[i]).click();
      return 'ok';
    }
    return 'none';
  } catch (e) {
    return 'error';
  }
})
