// The one record of every output setting, its option tables and settings.ini.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/rational.h"
#include "settings/video_codec.h"

namespace qm {

// Files converted at the same time unless the user says otherwise: half the processor
// cores (each job's encoder keeps one busy, its decoder part of another), at least one.
int32_t DefaultParallelJobs();
inline constexpr int32_t kMaxParallelJobs = 16;

struct ConversionSettings {
  VideoCodec codec = VideoCodec::Mpeg4;  // settings.ini's "Format": 0 = H.264, 1 = MPEG-4
  int32_t videoBitrate = 5;              // < 50: index into kVideoBitrateTable; >= 50: typed kbit/s
  int32_t framerate = 0;                 // index into kFramerateTable
  int32_t width = 368;
  int32_t height = 208;
  int32_t multipass = 0;
  int32_t displayAspectRatio = 1;  // 0 = 4:3, 1 = 16:9
  int32_t sourceAspectRatio = 4;   // 0 = 4:3, 1 = 16:9, 2 = 1.85:1, 3 = 2.35:1, 4 = Auto
  int32_t quality = 5;             // 0..6, the encoder's effort ladder
  int32_t flip = 0;
  int32_t audioBitrate = 4;  // index into kAudioBitrateTable
  int32_t channels = 2;      // a count: 1 or 2
  int32_t samplerate = 0;    // index into kSampleRateTable
  int32_t shutdown = 0;
  std::string outputFolder;  // always ends with '/'
  std::string pspDriver;     // mount path of the PSP volume last chosen; empty = none
  // 0 = when the frames say they are interlaced, 1 = always, 2 = never.
  int32_t deinterlace = 0;
  // A language code or an audio track number; empty = the file's default track.
  std::string audioLanguage;
  // Burnt into the picture: off, forced, a language, a track number or a subtitle file.
  std::string subtitles = "forced";
  // The code page of subtitle files that are neither UTF-8 nor UTF-16; empty: the one of the
  // system's language.
  std::string subtitleCharset;
  // Files converted at the same time, 1..kMaxParallelJobs.
  int32_t parallelJobs = DefaultParallelJobs();
  // Film brought back from telecine (23.976 pictures from 29.97 interlaced ones): 0 = when
  // the pictures show the pattern, 1 = always, 2 = never.
  int32_t inverseTelecine = 0;
  // The H.264 profile at full screen (480 x 272); settings.ini's "H264Profile", 0 or 1.
  H264Profile h264Profile = H264Profile::Baseline;

  bool operator==(const ConversionSettings&) const = default;
};

inline constexpr int32_t kSourceAspectAutoChoice = 4;

inline constexpr std::array<int32_t, 10> kVideoBitrateTable = {256, 384, 512,  576,  640,
                                                               768, 900, 1152, 1500, 2500};
inline constexpr std::array<int32_t, 6> kAudioBitrateTable = {32, 48, 64, 96, 128, 160};
inline constexpr std::array<int32_t, 5> kSampleRateTable = {0, 24000, 32000, 44100, 48000};
inline constexpr std::array<Rational, 4> kFramerateTable = {
    Rational{0, 0}, Rational{24000, 1001}, Rational{25000, 1000}, Rational{30000, 1001}};

// Fills every field from settings.ini with the defaults, clamps hand-edited values and
// turns shutdown off. Creates nothing: a run that writes elsewhere (the command line's
// --output-folder) makes no folder it does not use.
void ReadSettings(ConversionSettings& settings);
// ReadSettings, then prepares the output folder and its two subfolders.
void LoadSettings(ConversionSettings& settings);
// Writes every key; nothing else in the file is removed. False when the file
// could not be written; a read-only settings.ini is never replaced.
bool SaveSettings(const ConversionSettings& settings);

// The two halves of the above for any file of settings.ini's format (the presets are
// such files): every key read over the defaults and out-of-range values put back, no
// folder made; every key written, the folder of the file made when missing.
void ReadSettingsFile(const std::string& path, ConversionSettings& settings);
bool WriteSettingsFile(const std::string& path, const ConversionSettings& settings);

// True when settings.ini (or, before it exists, its folder) may not be written: saving
// would change nothing, and the front ends say so with kSettingsReadOnlyMessage.
bool SettingsFileIsReadOnly();
inline constexpr const char* kSettingsReadOnlyMessage = "settings.ini is read-only";

// The settings.ini in use: $QUILLMARSH_SETTINGS, else beside the executable when that
// folder is writable, else $XDG_CONFIG_HOME/quillmarsh/settings.ini.
std::string SettingsFilePath();

}  // namespace qm
