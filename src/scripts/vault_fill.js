// Fills a login form: the account and password (a, p), or with no password the phone number of
// a code login. Fields that already hold something are left as they are. Where the form shows
// another tab first, switches to the right one once (allowTab) and answers "tab"; "wait" while
// there is nothing to fill; "filled" once done.
(function (a, p, allowTab) {
  'use strict';
  a = typeof a === 'string' ? a : '';
  p = typeof p === 'string' ? p : '';
  var visible = function (el) {
    return !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
  };
  // Through the prototype's setter, then the events: page frameworks that keep their own copy
  // of the value (or redefine the property on the element) notice the change.
  var setValue = function (el, value) {
    var setter = null;
    for (var o = Object.getPrototypeOf(el); o && !setter; o = Object.getPrototypeOf(o)) {
      var d = Object.getOwnPropertyDescriptor(o, 'value');
      if (d && d.set) setter = d.set;
    }
    if (setter) setter.call(el, value);
    else el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  var switchTab = function (names) {
    if (!allowTab) return false;
    var best = null, bestCount = 0;
    var all = document.querySelectorAll('div,span,a,li,button,p');
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (el.children.length >= 3 || names.indexOf(String(el.innerText || '').trim()) < 0 || !visible(el)) continue;
      var count = el.getElementsByTagName('*').length;
      if (!best || count < bestCount) {
        best = el;
        bestCount = count;
      }
    }
    if (!best) return false;
    best.click();
    return true;
  };

  var inputs = Array.prototype.filter.call(document.getElementsByTagName('input'), function (el) {
    return visible(el) && !el.disabled;
  });
  var pw = null, pwAt = -1;
  for (var i = 0; i < inputs.length; i++) {
    if (inputs[i].type === 'password') {
      pw = inputs[i];
      pwAt = i;
      break;
    }
  }
  var isText = function (el) { return /^(text|tel|email|number|)$/.test(String(el.type || '').toLowerCase()); };
  var texts = inputs.filter(isText);

  if (!p) {
    var phone = null;
    for (var j = 0; j < texts.length && !phone; j++) {
      var el = texts[j];
      if (/手机|phone|mobile/i.test(String(el.placeholder || '') + String(el.name || '') + String(el.id || ''))) phone = el;
    }
    if (!phone && !pw && texts.length >= 1 && texts.length <= 3) phone = texts[0];
    if (!phone) return switchTab(['手机登录', '手机号登录', '验证码登录', '短信登录', '手机验证码登录']) ? 'tab' : 'wait';
    if (a && !phone.value) setValue(phone, a);
    return 'filled';
  }
  if (!pw) return switchTab(['密码登录', '账号密码登录', '使用密码登录', '邮箱登录', '账号登录']) ? 'tab' : 'wait';
  var account = null;
  for (var k = pwAt - 1; k >= 0 && !account; k--) {
    if (isText(inputs[k])) account = inputs[k];
  }
  if (account && a && !account.value) setValue(account, a);
  if (!pw.value) setValue(pw, p);
  return 'filled';
})
