#include "cli/Session.h"

#include "cli/Console.h"
#include "frontend/CardAccessAdvice.h"
#include "frontend/ResultMessages.h"

#include <cstdlib>

namespace {

// What the user can do about a card that could not be opened (the raw code
// of QDiskSystem::Init; the password check's failures count as -2).
std::string OpenHint(int code) {
    switch (code) {
    case -1:
        return "name a card image file or the card reader's device (lsblk lists the removable disks)";
    case -2:
        return "check that the card is in the reader and not in use by another program";
    case -3:
    case -4:
    case -5:
        return "this is not a card in the recorder's format; 'orbplayer-cli format' prepares one (erasing it)";
    default:
        return "the card's recording table cannot be read; the card may be damaged";
    }
}

}  // namespace

std::string CardContentsText(CardContents contents) {
    switch (contents) {
    case CardContents::kRecorderCard:
        return "a recorder card";
    case CardContents::kPcFatVolume:
        return "not a recorder card (PC file system found)";
    case CardContents::kBlank:
        return "blank (only zeros)";
    case CardContents::kUnknownData:
        break;
    }
    return "not a recorder card (unknown data)";
}

Session::Session(const SessionOptions& options) {
    if (!options.sound) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EngineOptions engine;
    engine.window = options.messages;
    engine.view0 = options.view;
    engine.audio = options.audio;
    engine_ = std::make_unique<PlayerEngine>(engine);
}

Session::~Session() = default;

int Session::ReportRefusal(const OpenResult& refusal) {
    const std::string& name = refusal.name;
    switch (refusal.status) {
    case OpenStatus::kNotFound:
        if (IsCardSource(refusal.kind))
            return Fail("cannot open " + name + ": no such file or device",
                        "name a card image file or the card reader's device");
        return Fail(name + ": " + CatalogueText(kTextFileNotFound));
    case OpenStatus::kNotACard:
        if (!refusal.detail.empty()) return Fail("cannot use " + name + " as a card image: " + refusal.detail);
        return Fail(name + " is not a card reader's device or a card image",
                    "only removable disks (SD card readers) and card image files are cards");
    case OpenStatus::kFolderAmongFiles:
        return Fail(name + " is a folder", "give either one folder or AVI files", kExitUsage);
    default:
        return Fail(name + " is not an AVI file", "give AVI files, a folder of them, or one card", kExitUsage);
    }
}

int Session::IdentifyCard(const std::string& path) {
    sourceName_ = path;
    const SourceClass card = engine_->IdentifyCard(path);
    if (!card.card) return ReportRefusal(card.refusal);
    card_ = card.card;
    return kExitOk;
}

int Session::OpenSource(const std::vector<std::string>& names, PasswordSource passwords, bool emptyCardOk) {
    const SourceClass source = engine_->ClassifySource(names);
    if (source.card) {
        sourceName_ = names[0];
        card_ = source.card;
        return OpenCard(passwords, emptyCardOk);
    }
    if (source.kind == SourceKind::kNone) {
        if (IsCardSource(source.refusal.kind)) sourceName_ = names[0];
        return ReportRefusal(source.refusal);
    }
    return OpenFiles(source.paths, names);
}

int Session::ReportCardFailure(const OpenResult& result) {
    const std::string what = "cannot open " + sourceName_ + ": ";
    // A card that can be read but holds no recorder card says what it is.
    if (result.status != OpenStatus::kCardTooSmall && result.status != OpenStatus::kNoPrivilege) {
        const CardToolResult read = engine_->ReadCardContents(card_->driveKey).Result<CardToolResult>();
        const CardContents contents = read.target.contents;
        if (read.status.Ok() && contents != CardContents::kRecorderCard)
            return Fail(what + CardContentsText(contents),
                        contents == CardContents::kUnknownData
                            ? "check the name; 'orbplayer-cli format' would prepare it for the recorder, erasing it"
                            : "'orbplayer-cli format " + sourceName_ + "' prepares it for the recorder (erasing it)");
    }
    const std::optional<UserMessage> message = MessageForOpen(result);
    const std::string text = message ? MessageText(*message, {card_->devicePath}) : std::string();
    // A card too small says it all; no access goes on to say how to get it.
    // A failed password check tells its cause first (the OS error and the
    // device).
    const std::string cause = result.detail.empty() ? std::string() : result.detail + "\n\n";
    if (result.status == OpenStatus::kCardTooSmall) return Fail(what + text);
    if (result.status == OpenStatus::kNoPrivilege)
        return Fail(what + CatalogueText(kTextNoPrivilege), cause + CardAccessAdvice(card_->devicePath));
    if (result.step == OpenStep::kPasswordCheck) return Fail(what + text, cause + OpenHint(-2));
    return Fail(what + text, OpenHint(result.code > 0 ? -2 : result.code));
}

int Session::OpenCard(PasswordSource passwords, bool emptyCardOk) {
    OpenResult result = engine_->OpenCard(*card_).Result<OpenResult>();
    if (result.status == OpenStatus::kPasswordNeeded) {
        std::string error;
        auto password = ReadPassword("Password of the card " + sourceName_, passwords, error);
        if (!password) return Fail(error, {}, kExitWrongPassword);
        result = engine_->OpenCard(*card_, *password).Result<OpenResult>();
        if (result.status == OpenStatus::kPasswordWrong)
            return Fail(CatalogueText(kTextWrongPassword), "the card was not opened; try again with its password",
                        kExitWrongPassword);
    }
    if (result.status == OpenStatus::kNoRecordings) {
        if (emptyCardOk) return kExitOk;
        return Fail(CatalogueText(kTextNoVideoData), sourceName_ + " holds no recording");
    }
    if (result.status != OpenStatus::kOpened) return ReportCardFailure(result);
    return kExitOk;
}

int Session::OpenFiles(const std::vector<std::string>& paths, const std::vector<std::string>& names) {
    sourceName_ = names.size() == 1 ? names[0] : std::to_string(names.size()) + " files";
    const OpenResult result = engine_->LoadFileList(paths).Result<OpenResult>();
    if (result.status != OpenStatus::kOpened)
        return Fail(CatalogueText(kTextNoVideoData), sourceName_ + " holds no recording of the recorder");
    return kExitOk;
}
