// The password vault's capture, in every frame, in the vault's own script world: the page can
// neither read what is kept here nor post to the vault's handler. Reports the account and
// password a login form is submitted with, and once that a login form shows.
(function () {
  'use strict';
  if (window.__orvpw) return;
  window.__orvpw = 1;

  var post = function (body) {
    try {
      window.webkit.messageHandlers.orvpw.postMessage(body);
    } catch (e) {}
  };
  var visible = function (el) {
    return !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
  };
  var textType = /^(text|tel|email|number|)$/;

  var grab = function () {
    try {
      var inputs = Array.prototype.filter.call(document.getElementsByTagName('input'), function (el) {
        return visible(el) && !el.disabled;
      });
      var at = -1;
      for (var i = 0; i < inputs.length; i++) {
        if (inputs[i].type === 'password' && inputs[i].value !== '') {
          at = i;
          break;
        }
      }
      if (at < 0) return;
      var account = null;
      for (var j = at - 1; j >= 0; j--) {
        if (textType.test(String(inputs[j].type || '').toLowerCase())) {
          account = inputs[j];
          break;
        }
      }
      post({ t: 'pw', a: account ? String(account.value) : '', p: String(inputs[at].value), host: location.hostname });
    } catch (e) {}
  };

  var loginWords = /^(登录|登陆|立即登录|确认登录|登录并授权|同意并登录|Login|LogIn|SignIn)$/i;
  document.addEventListener('submit', grab, true);
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' && e.target && e.target.localName === 'input') grab();
  }, true);
  document.addEventListener('mousedown', function (e) {
    var target = e.target;
    if (!(target instanceof Element)) return;
    var el = target.closest('button,a,div,span,input');
    if (!el) return;
    var words = String(el.innerText || el.value || '').replace(/\s/g, '');
    if (words.length < 12 && loginWords.test(words)) grab();
  }, true);

  // Whether a login form shows: a visible password field (disabled ones too) or a login tab.
  var hasForm = function () {
    var inputs = document.getElementsByTagName('input');
    for (var i = 0; i < inputs.length; i++) {
      if (inputs[i].type === 'password' && visible(inputs[i])) return true;
    }
    var text = document.body ? String(document.body.innerText || '').slice(0, 20000) : '';
    return /密码登录|账号登录|账户登录|邮箱登录/.test(text);
  };
  var ticks = 0;
  var probe = setInterval(function () {
    ticks++;
    var found = false;
    try {
      found = hasForm();
    } catch (e) {}
    if (found) {
      clearInterval(probe);
      post({ t: 'form' });
    } else if (ticks >= 61) {
      clearInterval(probe);
    }
  }, 1000);
})();
