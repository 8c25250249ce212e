// Whether the page reads as a login page: the length of its text and whether it asks to log
// in. A big page that merely mentions logging in is not one. Answers JSON text.
(function () {
  var body = document.body;
  var text = body ? String(body.innerText || '') : '';
  return JSON.stringify({
    len: text.length,
    login: /扫码登录|密码登录|短信登录|账号登录|验证码登录|登录\/注册|立即登录|手机号登录/.test(text) && text.length < 6000
  });
})()
