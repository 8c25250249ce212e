// The Doudian back office opens its shop menu on hover over the shop name at the top. With
// `leave` set the pointer moves to the page body instead, which closes the menu again.
(function (leave) {
  'use strict';
  try {
    if (leave) {
      if (document.body) document.body.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
      return 'left';
    }
    var el = document.querySelector('[class*="index_userName"]');
    if (!el) return 'noname';
    var targets = el.parentElement ? [el, el.parentElement] : [el];
    var kinds = ['mouseover', 'mouseenter', 'pointerover', 'pointerenter'];
    for (var i = 0; i < targets.length; i++)
      for (var k = 0; k < kinds.length; k++) {
        var ev = kinds[k].indexOf('pointer') === 0 && typeof PointerEvent === 'function'
                     ? new PointerEvent(kinds[k], {bubbles: true})
                     : new MouseEvent(kinds[k], {bubbles: true});
        targets[i].dispatchEvent(ev);
      }
    return 'hovered';
  } catch (e) {
    return 'error';
  }
})
