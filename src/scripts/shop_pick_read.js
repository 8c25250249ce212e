// Reads the shop picker after a login: the candidate shop names in document order, as JSON
// text, or "" when the page is no picker (or far too long to be one).
(function () {
  'use strict';
  try {
    var body = document.body;
    if (!body) return '';
    var text = String(body.innerText || '');
    if (text.indexOf('选择店铺') < 0 || text.length > 8000) return '';
    var skip = /请选择|选择店铺|返回|登录|子账号|主账号|个体店|企业店|正常营业|工作台|切换/;
    var names = [];
    var els = document.querySelectorAll('div,span,p,h3,h4');
    for (var i = 0; i < els.length && names.length < 30; i++) {
      if (els[i].children.length) continue;
      var t = String(els[i].innerText || '').trim();
      if (t.length < 2 || t.length > 30 || skip.test(t)) continue;
      names.push(t);
    }
    return JSON.stringify(names);
  } catch (e) {
    return '';
  }
})
