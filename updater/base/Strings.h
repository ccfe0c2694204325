#pragma once

namespace tavrin {

// The updater's user-visible texts (UTF-8), by their resource numbers where
// they have one.
constexpr char STR_LIST_UNREADABLE[] = "解析下载列表失败，请重新运行本程序";  // 104
constexpr char STR_DOWNLOAD_COMPLETE[] = "下载完成";  // 106 and 112
constexpr char STR_PRODUCT[] = "Tavrin";  // 110: captions and the window title
constexpr char STR_CRC_FAILED[] = "%s CRC校验未通过，拒绝安装";  // 113
constexpr char STR_NETWORK_POOR[] = "当前网络环境不佳，是否继续下载";  // 137
constexpr char STR_UPDATER_CAPTION[] = "TavrinUpdate";
constexpr char STR_NEW_VERSION[] = "发现新版本，是否更新";
constexpr char STR_QUEUED[] = "任务队列等待中";
constexpr char STR_DOWNLOADING_PACKAGE[] = "正在下载安装文件";
constexpr char STR_DOWNLOADING_NAME[] = "正在下载%s，请稍候";
constexpr char STR_PERCENT_SUFFIX[] = "，已下载%d%%...";
constexpr char STR_CANCEL[] = "取消(&C)";

}  // namespace tavrin
