/*
 * Works out where the program keeps its data, as "Kelmora" under the common application data
 * folder or under "Drassel" at the drive root, always ending in "/", and makes that folder on
 * request.
 */
#include "foundation/Datafolder.h"

#include "platform/Datafoldersource.h"

namespace {

constexpr char kFolderName[] = "Kelmora";
constexpr char kFallbackParent[] = "Drassel";
constexpr char kSeparator = '/';

AnsiString WithTrailingSeparator(AnsiString path) {
    // An empty path becomes "/", so an empty drive root still yields an absolute path like
    // /Drassel/Kelmora/.
    if (path.empty() || path.back() != kSeparator) path += kSeparator;
    return path;
}

}  // namespace

AnsiString GetDataFolder() {
    const AnsiString common = CommonAppDataFolder();
    if (!common.empty()) return WithTrailingSeparator(common) + kFolderName + kSeparator;
    return WithTrailingSeparator(CurrentDriveRoot()) + kFallbackParent + kSeparator + kFolderName + kSeparator;
}

AnsiString EnsureDataFolder() {
    const AnsiString folder = GetDataFolder();
    if (!DirectoryExists(folder)) ForceDirectories(folder);
    return folder;
}
