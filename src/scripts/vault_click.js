// Presses login after a fill, unless something says it should not: no password in the form,
// no stored account to compare (a), another account on the page, a slider or code to solve, an
// agreement to tick, or no login button. Answers what it found, "clicked" once it pressed.
(function (a) {
  'use strict';
  a = typeof a === 'string' ? a : '';
  var visible = function (el) {
    return !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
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
  if (!pw || !pw.value) return 'nopw';
  if (!a) return 'noacc';
  for (var k = pwAt - 1; k >= 0; k--) {
    if (/^(text|tel|email|number|)$/.test(String(inputs[k].type || '').toLowerCase())) {
      if (String(inputs[k].value).trim() !== a.trim()) return 'switched';
      break;
    }
  }
  var text = document.body ? String(document.body.innerText || '').slice(0, 20000) : '';
  if (/向右滑动|拖动滑块|请完成安全验证|请拖动|滑动验证|点击完成验证/.test(text)) return 'captcha';
  for (var j = 0; j < inputs.length; j++) {
    var el = inputs[j];
    if (el.type !== 'password' && !el.value &&
        /验证码|校验码/.test(String(el.placeholder || '') + String(el.name || ''))) return 'captcha';
  }
  for (var c = 0; c < inputs.length; c++) {
    var box = inputs[c];
    if (box.type !== 'checkbox' || box.checked) continue;
    var holder = box.closest('label,div,span,p') || box.parentElement;
    if (holder && /协议|同意|隐私|条款/.test(String(holder.innerText || ''))) return 'agree';
  }
  var best = null, bestCount = 0;
  var all = document.querySelectorAll('button,a,div,span,input');
  for (var b = 0; b < all.length; b++) {
    var cand = all[b];
    var words = String(cand.innerText || cand.value || '').replace(/\s/g, '');
    if (words.length >= 8 || !/^(登录|登陆|立即登录|确认登录|安全登录|登录并授权)$/.test(words) || !visible(cand)) continue;
    var count = cand.getElementsByTagName('*').length;
    if (!best || count < bestCount) {
      best = cand;
      bestCount = count;
    }
  }
  if (!best) return 'nobtn';
  best.click();
  return 'clicked';
})
