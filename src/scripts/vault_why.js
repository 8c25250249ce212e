// Why a login did not get past the login page, as far as the text of the page and of the frames
// it can read tells. Answers the reason, "" when nothing tells.
(function () {
  var limit = 20000;
  var parts = [];
  var length = 0;
  var seen = 0;
  var read = function (win) {
    if (length >= limit || ++seen > 200) return;
    try {
      var body = win.document.body;
      var text = body ? String(body.innerText || '') : '';
      parts.push(text);
      length += text.length + 1;
    } catch (e) {
      // Another origin's frame: its text is not ours to read.
    }
    var frames;
    try {
      frames = win.frames;
    } catch (e) {
      return;
    }
    for (var i = 0; i < frames.length; i++) read(frames[i]);
  };
  read(window);
  var text = parts.join('\n').slice(0, limit);
  var reasons = [
    [/滑块|拖动|向右滑|请按住|拼图|安全验证|nc_|验证失败/, '要滑块 / 安全验证（你自己滑，Orvane不碰）'],
    [/短信|验证码|手机验证|身份验证|扫码/, '要短信验证码或扫码（你自己来）'],
    [/密码错误|密码不正确|账号或密码|账户名或密码|密码有误/, '账号或密码不对（密码可能改了，重新记一次）'],
    [/频繁|稍后再试|操作过快|访问受限/, '登录太频繁被限制（过一会儿再登）']
  ];
  for (var r = 0; r < reasons.length; r++) {
    if (reasons[r][0].test(text)) return reasons[r][1];
  }
  return '';
})()
