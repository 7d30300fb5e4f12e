// Where the program's files live on this machine: the home, configuration and documents
// folders, the executable's own folder and the settings.ini in use.
#pragma once

#include <string>
#include <string_view>

#include "settings/video_codec.h"

namespace qm {

// $HOME, else the password database's entry for this user. No trailing '/'.
std::string HomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. No trailing '/'.
std::string ConfigFolder();
// XDG_DOCUMENTS_DIR from user-dirs.dirs in the configuration folder, else ~/Documents.
// No trailing '/'.
std::string DocumentsFolder();
// The documents folder named by the text of a user-dirs.dirs file, with $HOME expanded;
// empty when the file names none (or names a relative path).
std::string DocumentsFolderFromUserDirs(std::string_view userDirsText, const std::string& home);
// The folder of the running executable, ending in '/'; empty when it cannot be found.
std::string ExecutableFolder();

// True for the folders an installed program lives in (below /usr, /bin, /sbin, or the bin
// folder of any prefix with share/quillmarsh beside it): never a place for the user's
// files, even when this process may write there (root).
bool IsInstalledProgramFolder(const std::string& folder);

// settings.ini: the override when it is not empty, else beside the executable when that
// folder is writable and not an installed program's (a portable copy), else
// <configFolder>/quillmarsh/settings.ini.
std::string ResolveSettingsPath(const char* overridePath, const std::string& executableFolder,
                                const std::string& configFolder);

// Creates the folder and any missing parents (mkdir -p). True when it exists afterwards.
bool MakeFolders(const std::string& path);

// Creates outputFolder's "100MNV01/" and "100ANV01/" (and the folder itself when missing);
// conversions expect the format's subfolder to exist. True when both exist afterwards.
// For a folder chosen while the program runs as much as for the loaded one.
bool PrepareOutputSubfolders(const std::string& outputFolder);
// Only the codec's subfolder (and outputFolder when missing): for a run that uses one.
bool PrepareOutputSubfolder(const std::string& outputFolder, VideoCodec codec);

}  // namespace qm
