#include "app/menus.h"

#include <string>

#include "app/app_delegate.h"
#include "app/autostart.h"
#include "app/launch_args.h"
#include "engine/shop_monitor.h"
#include "publish/publish_backend.h"
#include "util/log.h"

namespace orv {

std::vector<Menu> menuBar(std::optional<bool> autostart) {
  using R = MenuRow;
  constexpr auto first = MenuTarget::firstResponder;
  constexpr auto monitor = MenuTarget::monitor;
  const std::string name = appName;
  std::vector<Menu> menus{
      {name,
       {R::action("关于" + name, "about", first),
        R::separator(),
        R::action("隐藏" + name, "hide", first, "<Control><Shift>h"),
        R::action("隐藏其他", "hideOthers", first, "<Control><Alt>h"),
        R::separator(),
        R::action("关闭" + name + "（后台继续监控）", "closeToBackground", MenuTarget::delegate,
                  "<Control>q"),
        R::action("重启" + name + "（更新后用）", "restartApp"),
        R::action("完全退出（停止所有监控）", "quitAll", MenuTarget::delegate, "<Control><Alt>q")}},
      {"编辑",
       {R::editAction("撤销", "undo", "<Control>z"),
        R::editAction("重做", "redo", "<Control><Shift>z"),
        R::separator(),
        R::editAction("剪切", "cut", "<Control>x"),
        R::editAction("拷贝", "copy", "<Control>c"),
        R::editAction("粘贴", "paste", "<Control>v"),
        R::editAction("全选", "selectAll", "<Control>a")}},
      {"显示",
       {R::action("刷新", "reload", first, "<Control>r"),
        R::action("放大", "zoomIn", first, "<Control>plus"),
        R::action("缩小", "zoomOut", first, "<Control>minus"),
        R::action("实际大小", "zoomReset", first, "<Control>0"),
        // Control and command are one key here; F11 is the desktop's own full-screen key.
        R::action("进入全屏", "toggleFullScreen", first, "F11")}},
      {"抖店",
       {R::action("打开抖店后台", "openBackend", monitor, "<Control><Shift>d"),
        R::action("把抖店后台当前页面加入店铺监控", "addCurrentPage", monitor),
        R::action("立即检查一次", "checkNow", monitor),
        R::separator(),
        R::action("查看店铺监控", "openMonitor")}},
      {"窗口",
       {R::action("最小化", "minimize", first, "<Control><Shift>m"),
        R::action("缩放", "zoomWindow", first),
        R::action("关闭窗口", "closeWindow", first, "<Control>w")},
       true},
  };
  if (autostart) {
    menus[0].rows.push_back(R::separator());
    menus[0].rows.push_back(R::toggle("登录时自动启动", "toggleAutostart", *autostart));
  }
  return menus;
}

std::vector<MenuRow> dockMenu() {
  using R = MenuRow;
  return {R::action("打开窗口", "showWindow"),
          R::action("客服消息", "openChat"),
          R::action("货架 · 定时上", "openShelf"),
          R::action("抖店后台", "openBackend", MenuTarget::monitor),
          R::action("内容发布后台", "openPubBackend"),
          R::separator(),
          R::action("重启智能Orvane（更新后用）", "restartApp"),
          R::action("完全退出（停止所有监控）", "quitAll")};
}

namespace {

CommandHandler commandsOf(std::weak_ptr<AppDelegate> delegate) {
  return [self = std::move(delegate)](const std::string& command) {
    if (auto d = self.lock()) d->perform(command);
  };
}

}  // namespace

void AppDelegate::buildMenu() {
  if (!platform_.appControl && !platform_.launcher) return;
  CommandHandler commands = commandsOf(weak_from_this());
  if (platform_.appControl) platform_.appControl->setMenuBar(currentMenuBar(), commands);
  // The dock menu never changes, so the launcher keeps one copy of it.
  if (platform_.launcher) platform_.launcher->setQuicklist(dockMenu(), commands);
}

std::vector<Menu> AppDelegate::currentMenuBar() const {
  if (platform_.autostartFile.empty()) return menuBar();
  return menuBar(autostartOn(platform_.autostartFile));
}

void AppDelegate::toggleAutostart() {
  if (platform_.autostartFile.empty()) return;
  const bool on = !autostartOn(platform_.autostartFile);
  if (setAutostart(platform_.autostartFile, on, autostartCommand(platform_.autostartProgram, launch_)))
    logLine(on ? "登录时自动启动：已打开（" + platform_.autostartFile + "）" : "登录时自动启动：已关闭");
  // The check mark shows what is on disk, whichever way it went.
  if (platform_.appControl) platform_.appControl->setMenuBar(currentMenuBar(), commandsOf(weak_from_this()));
}

void AppDelegate::perform(const std::string& command) {
  using Op = void (AppDelegate::*)();
  static const std::map<std::string, Op, std::less<>> ops = {
      {"showWindow", &AppDelegate::showWindow},
      {"openChat", &AppDelegate::openChat},
      {"openOrders", &AppDelegate::openOrders},
      {"openShelf", &AppDelegate::openShelf},
      {"openMonitor", &AppDelegate::openMonitor},
      {"openPubBackend", &AppDelegate::openPubBackend},
      {"closeToBackground", &AppDelegate::closeToBackground},
      {"restartApp", &AppDelegate::restartApp},
      {"quitAll", &AppDelegate::quitAll},
      {"reload", &AppDelegate::reload},
      {"zoomIn", &AppDelegate::zoomIn},
      {"zoomOut", &AppDelegate::zoomOut},
      {"zoomReset", &AppDelegate::zoomReset},
      {"toggleAutostart", &AppDelegate::toggleAutostart},
  };
  using MonitorOp = void (ShopMonitor::*)();
  static const std::map<std::string, MonitorOp, std::less<>> monitorOps = {
      {"openBackend", &ShopMonitor::openBackend},
      {"addCurrentPage", &ShopMonitor::addCurrentPage},
      {"checkNow", &ShopMonitor::checkNow},
  };
  if (auto op = ops.find(command); op != ops.end()) {
    (this->*(op->second))();
  } else if (auto mop = monitorOps.find(command); mop != monitorOps.end()) {
    if (monitor) ((*monitor).*(mop->second))();
  }
}

}  // namespace orv
