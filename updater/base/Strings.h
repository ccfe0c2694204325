#pragma once

#include "common/Text.h"

namespace tavrin {

// The updater's user-visible texts in English, by their resource numbers
// where they have one; tr() gives them in the user's language.
constexpr char STR_LIST_UNREADABLE[] = N_("The update list could not be read. Please run the updater again.");  // 104
constexpr char STR_DOWNLOAD_COMPLETE[] = N_("Download complete");  // 106 and 112
constexpr char STR_PRODUCT[] = "Tavrin";  // 110: captions and the window title
constexpr char STR_CRC_FAILED[] = N_("%s is damaged (its checksum does not match) and was not installed.");  // 113
constexpr char STR_NETWORK_POOR[] = N_("The download has not moved for a minute. Keep downloading?");  // 137
constexpr char STR_UPDATER_CAPTION[] = "TavrinUpdate";
constexpr char STR_NEW_VERSION[] = N_("A newer version of Tavrin is available. Update now?");
constexpr char STR_QUEUED[] = N_("Waiting to start the download");
constexpr char STR_DOWNLOADING_PACKAGE[] = N_("Downloading the installation files");
constexpr char STR_DOWNLOADING_NAME[] = N_("Downloading %s, please wait");
constexpr char STR_PERCENT_SUFFIX[] = N_(", %d%% downloaded...");
constexpr char STR_CANCEL[] = N_("&Cancel");
// The two lines written over the banner picture.
constexpr char STR_BANNER_LINE1[] = N_("Phone mirroring · keys & mouse");
constexpr char STR_BANNER_LINE2[] = N_("Updating to the latest version");

}  // namespace tavrin
