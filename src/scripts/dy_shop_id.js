// The shop id the open shop menu of the Doudian back office shows; "" when none is shown.
(function () {
  'use strict';
  try {
    var els = document.querySelectorAll('[class*="popover"],[class*="Popover"],[class*="dropdown"],[class*="Dropdown"]');
    var texts = [];
    for (var i = 0; i < els.length; i++)
      if (els[i].offsetWidth) texts.push(String(els[i].innerText || ''));
    var m = /店铺ID\s*(\d{5,15})/.exec(texts.join('\n'));
    return m ? m[1] : '';
  } catch (e) {
    return '';
  }
})
