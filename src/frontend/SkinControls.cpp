/*
 * Constant tables that tie control IDs to their button groups, pictures and first tooltips, with
 * one lookup function for each. The lookups keep no state: the play and repeat states come in as
 * arguments. An ID or group that is not in the tables gives an empty span, 0 or nullopt instead of
 * an error.
 */
#include "frontend/SkinControls.h"

#include <algorithm>

namespace {

// The order within each array is the slot order callers see. The arrays have static storage, so
// the spans ButtonGroup returns stay valid for the whole run. A button added here also needs a
// picture entry and a tooltip entry below, or the lookups find nothing for it.
constexpr int kGroup0[] = {ctl::kExit, ctl::kMinimise};
constexpr int kGroup1[] = {ctl::kViewLarge, ctl::kViewMedium, ctl::kViewSmall};
constexpr int kGroup2[] = {ctl::kSlow, ctl::kStop, ctl::kPlayPause, ctl::kFast};
constexpr int kGroup3[] = {ctl::kOpen, ctl::kSnapshot, ctl::kSave, ctl::kDelete, ctl::kToolBox};
constexpr int kGroup4[] = {ctl::kRepeat,  ctl::kRotation,    ctl::kKml,    ctl::kMap,
                           ctl::kGSensor, ctl::kRepairVideo, ctl::kUnlock, ctl::kColourAdjust};

struct ControlPicture {
    int controlId;
    int pictureId;
};

// Buttons with one picture; 1002 and 1126 choose theirs by state.
constexpr ControlPicture kPictures[] = {
    {ctl::kOpen, 162},        {ctl::kStop, 149},      {ctl::kSlow, 160},        {ctl::kFast, 159},
    {ctl::kSnapshot, 1005},   {ctl::kSave, 154},      {ctl::kToolBox, 161},     {ctl::kMinimise, 155},
    {ctl::kExit, 151},        {ctl::kDelete, 189},    {ctl::kUnlock, 198},      {ctl::kGSensor, 196},
    {ctl::kMap, 195},         {ctl::kViewLarge, 177}, {ctl::kViewMedium, 178},  {ctl::kViewSmall, 179},
    {ctl::kUnitMph, 202},     {ctl::kUnitKmh, 203},   {ctl::kRepairVideo, 204}, {ctl::kDockRight, 224},
    {ctl::kDockLeft, 224},    {ctl::kKml, 246},       {ctl::kRotation, 256},    {ctl::kColourAdjust, 273},
    {ctl::kColourReset, 274},
};

struct ControlTooltip {
    int controlId;
    ButtonTooltip tooltip;
};

// Fields left out keep their defaults, so most entries are a plain catalogue string; only rotation
// also has a format. The dock buttons and the colour reset button have a picture but no entry
// here, so InitialTooltip gives nullopt for them.
constexpr ControlTooltip kTooltips[] = {
    {ctl::kPlayPause, {kTextPause}},
    {ctl::kStop, {kTextStop}},
    {ctl::kOpen, {kTextOpen}},
    {ctl::kSnapshot, {kTextSnapshot}},
    {ctl::kSave, {kTextSave}},
    {ctl::kFast, {kTextFastForward}},
    {ctl::kSlow, {kTextSlowMotion}},
    {ctl::kToolBox, {kTextSetting}},
    {ctl::kDelete, {kTextDelete}},
    {ctl::kUnlock, {kTextUnlock}},
    {ctl::kColourAdjust, {kTextColorAdjust}},
    {ctl::kMap, {kTextMap}},
    {ctl::kGSensor, {kTextGSensor}},
    {ctl::kKml, {kTextKmlTip}},
    {ctl::kRotation, {kTextRotation, nullptr, "%s 180"}},
    {ctl::kRepeat, {kTextRepeatOn}},
    {ctl::kViewLarge, {kTextLargeSizeDisplay}},
    {ctl::kViewMedium, {kTextMediumSizeDisplay}},
    {ctl::kViewSmall, {kTextSmallSizeDisplay}},
    {ctl::kRepairVideo, {kTextRepairVideo}},
    {ctl::kExit, {kTextExitTip}},
    {ctl::kMinimise, {kTextMinimiseTip}},
    {ctl::kUnitMph, {kTextSpeedInMphTip}},
    {ctl::kUnitKmh, {kTextSpeedInKmhTip}},
};

}  // namespace

std::span<const int> ButtonGroup(int group) {
    switch (group) {
    case 0:
        return kGroup0;
    case 1:
        return kGroup1;
    case 2:
        return kGroup2;
    case 3:
        return kGroup3;
    case 4:
        return kGroup4;
    default:
        // An empty span lets a caller loop over an unknown group without a special case.
        return {};
    }
}

int ButtonPictureId(int controlId, bool paused, bool repeatOn) {
    // These two IDs are answered before the search because kPictures has no entry for them. For
    // every other control both flags are ignored.
    if (controlId == ctl::kPlayPause) return paused ? 153 : 152;
    if (controlId == ctl::kRepeat) return repeatOn ? 258 : 257;
    // A linear search that takes the first match; each ID is listed once, so the order of the
    // entries does not matter.
    const auto* found = std::find_if(std::begin(kPictures), std::end(kPictures),
                                     [controlId](const ControlPicture& entry) { return entry.controlId == controlId; });
    return found == std::end(kPictures) ? 0 : found->pictureId;
}

std::optional<ButtonTooltip> InitialTooltip(int controlId) {
    const auto* found = std::find_if(std::begin(kTooltips), std::end(kTooltips),
                                     [controlId](const ControlTooltip& entry) { return entry.controlId == controlId; });
    if (found == std::end(kTooltips)) return std::nullopt;
    return found->tooltip;
}
