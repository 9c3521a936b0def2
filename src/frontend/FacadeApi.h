// The facade API: the entry functions through which the front end drives
// the player and the card.
//
// Two process-wide objects: the *current facade* and the *player* (the one
// MediaPlayCtrl). CreatePlayer makes the given facade current, builds its
// video outputs and creates the player with it; DeletePlayer (or destroying
// the current facade) ends both. Entries that need the current facade do
// nothing without one and give the stated failure value.
//
// The player's own operations (LoadFileList, LoadFile, FirstFileInfo,
// NextFileInfo, GetFileList, SourceKind, Play, Stop, Pause, Close, Seek,
// PlayIndex, SetRepeat) are called on the MediaPlayCtrl directly; the
// entries here add what the facade does around them.
//
// All entries run on the front end's thread.
#pragma once

#include "playback/MediaPlayCtrl.h"
#include "VideoCtx/GpsValEntry.h"
#include "frontend/JobRecordBuilder.h"
#include "frontend/KVCtrl.h"
#include "storage/GpsLog.h"

#include <memory>
#include <string>
#include <vector>

namespace facade {

// A new facade; not yet the current one.
std::unique_ptr<KVCtrl> CreateFacade();
// StopJob, then destroys the facade (and the player, when it is current).
void DeleteFacade(std::unique_ptr<KVCtrl> facade);

// The first call makes `facade` current, runs its InitContexts, gives the
// program's sound output its device (once per run, when the facade plays
// through it) and creates the player on the facade's card reader and sound
// output; the facade's card jobs read recordings through the player. Later
// calls return the existing player unchanged.
MediaPlayCtrl* CreatePlayer(KVCtrl& facade);
// Stops the current facade's job, ends the player (its threads first) and
// clears both pointers.
void DeletePlayer();
KVCtrl* CurrentFacade();
MediaPlayCtrl* Player();

// Speed index 0..8: the current facade's speed label, then the player's speed.
void SetSpeed(MediaPlayCtrl& player, int speedIndex);
bool IsPlaying(const MediaPlayCtrl& player);
// Whether the player's current codec has a recording open.
bool IsRecordingOpen(const MediaPlayCtrl& player);
// GPS samples of list entries first .. first + count − 1; true when any.
bool GetGpsSamples(MediaPlayCtrl& player, std::vector<GpsValEntry>& samples, int first, int count);

// Presentation and sound through the current facade.
// Volume level 0..10 for both slots (AttenuationForVolumeLevel).
void SetVolume(int level);
void SetChannel(int channel);
void SetRotation(bool rotate180);
void SetStretch(bool stretch);
void RedrawVideo();
void SetColour(int brightness, int contrast, int saturation);
// 1 when the snapshot request was accepted, 0 otherwise.
int Snapshot(int first, int second, int third, const std::string& path);

// The card jobs on groups of recordings (job records from
// BuildJobRecords, JobRecordBuilder.h), on the current facade.
using GroupJob = ::GroupJob;
void StartGroupJob(GroupJob job, const JobRecord* records, int count, int channelMask);
// KML of the card's GPS log segments `list`, written into `folder`.
void ExportGpsLogKml(const std::string& folder, const std::vector<GPSLOG_LIST>& list);

// Opens the card `driveKey` after checking `password` against its settings
// sector (CDiskSystem::VerifyPassword; the password is used only there,
// never kept or logged). Accepted: the card reader reports a lost card as
// UM_SOURCE_LOST (value 0) through the current facade, and the result is
// QDiskSystem::Init's. A password that is not accepted, or no current
// facade, gives kCardPasswordRefused.
constexpr int kCardPasswordRefused = -99;
int OpenCard(const std::string& driveKey, const std::string& password);
// Closes every recording, forgets the card and stops its watcher.
void CloseCard();
bool LoadCardFileEntries();
bool IsCardOpen();
std::vector<GPSLOG_LIST> CardGpsLogList();

// The current facade's card tools (format, remove format, device
// settings, time zone, password, firmware, speed test); null without a
// current facade.
CDiskSystem* CardTools();

}  // namespace facade
