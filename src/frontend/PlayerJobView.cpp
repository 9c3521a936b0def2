#include "frontend/PlayerJobView.h"

KVCodecInstance* PlayerJobView::OpenInfoCodec(int index) {
    open_ = player_.OpenInfoCodec(index);
    return open_ ? open_.vendor : nullptr;
}

void PlayerJobView::CloseInfoCodec() {
    if (open_) open_.media->Close();
    open_ = {};
}
