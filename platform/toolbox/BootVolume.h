// The name the platform gives the volume that holds "/": the first component
// of every colon-separated path of a file on it. Other volumes are the
// folders of /Volumes, named as those folders are.
#pragma once

inline constexpr char kBootVolumeName[] = "Tessik HD";
