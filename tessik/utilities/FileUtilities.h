// tessik::FileUtilities: naming files for media code and clients: file
// specifications from paths, URLs and file references, unique temporary
// names and files, the user's Movies folder, deleting the file a URL names,
// local file URLs in the Movies folder, and the open dialog.
//
// getFSSpecFromURL and getFSSpecFromPath answer false for a URL or path that
// names no reachable file; a refusal of the toolbox for an existing file
// throws CUtilityException "FSGetCatalogInfo failed with error = %d".
// generateTemporaryFileName gives a path no file has yet: with a null format
// a name of the C library's temporary-name rules in the directory (TMPDIR,
// else the directory, else /tmp); with a format (one "%s") a name made of a
// new UUID's text in that folder. createTemporaryFile creates the file
// exclusively with mode 0600 and returns its path (CFileException "could not
// create temporary file '%s'"). deleteURL removes the file of a "file" URL
// with no host or "localhost" (CParamException for any other URL, CException
// of kind 0x03000000 "failed to delete file %s, error = %d" when removal
// fails). createLocalFileURL names a file of the URL's last path component in
// the Movies folder (made when missing); a component that is empty, "." or
// "..", or holds '/' or NUL, throws CParamException with the masked URL.
// NavGetFileSpec answers the dialog's status (the stand-in's dialog answers
// userCanceledErr) and never throws.
#pragma once

#include "platform/toolbox/FSSpec.h"
#include "tessik/base/CString.h"
#include "tessik/url/CURL.h"

namespace tessik::FileUtilities {

bool getFSSpecFromFSRef(FSRef *ref, FSSpec *spec);
bool getFSSpecFromPath(unsigned char *path, FSSpec *spec);
bool getFSSpecFromPath(const CStringRef &path, FSSpec *spec);
bool getFSSpecFromURL(const CURLRef &url, FSSpec *spec);
bool getFSSpecFromURL(CFURLRef url, FSSpec *spec);

CStringRef generateTemporaryFileName(const CStringRef &directory, const CStringRef &format);
CStringRef createTemporaryFile(const CStringRef &directory, const CStringRef &format);

CStringRef getMoviesDirectoryPath(bool create);
CStringRef createLocalPathName();

void deleteURL(const CStringRef &url);
CStringRef createLocalFileURL(const CStringRef &url);

OSErr NavGetFileSpec(FSSpec &spec);

} // namespace tessik::FileUtilities
