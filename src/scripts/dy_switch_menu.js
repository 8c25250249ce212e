// Clicks "切换组织/店铺" in the open shop menu of the Doudian back office. Answers "ok" or "none".
(function () {
  'use strict';
  try {
    var pointer = function (el) {
      try { return getComputedStyle(el).cursor === 'pointer'; } catch (e) { return false; }
    };
    var climb = function (el) {
      if (pointer(el)) return el;
      var at = el;
      for (var i = 0; i < 4 && at.parentElement; i++) {
        at = at.parentElement;
        if (pointer(at)) return at;
      }
      return at;
    };
    var els = document.querySelectorAll('div,span,a,li,button');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (el.children.length || !el.offsetWidth) continue;
      if (String(el.innerText || '').trim() !== '切换组织/店铺') continue;
      climb(el).click();
      return 'ok';
    }
    return 'none';
  } catch (e) {
    return 'error';
  }
})
