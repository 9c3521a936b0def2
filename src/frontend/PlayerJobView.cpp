/*
 * Gives card jobs a query codec for a recording named by path: the path is looked up in the
 * player's list, and the codec opened stays held until it is closed.
 */
#include "frontend/PlayerJobView.h"

#include <algorithm>

KVCodecInstance* PlayerJobView::OpenRecording(const std::string& path) {
    const std::vector<KVFileInfo>& list = player_.FileInfos();
    const auto listed =
        std::find_if(list.begin(), list.end(), [&](const KVFileInfo& info) { return info.path == path; });
    open_ = listed == list.end() ? CodecView{} : player_.OpenInfoCodec(static_cast<int>(listed - list.begin()));
    return open_ ? open_.vendor : nullptr;
}

void PlayerJobView::CloseInfoCodec() {
    if (open_) open_.media->Close();
    open_ = {};
}
