// The pixel-map compressor's conversion of 'yuv2' to '2vuy'.
//
// yuv2_to_2vuy rewrites size bytes in place, one whole group of four at a
// time (a trailing part group stays as it is): 'yuv2' (Y0, Cb, Y1, Cr with
// full-range luma and signed chroma) becomes '2vuy' (Cb, Y0, Cr, Y1 with
// luma scaled by 220/256 onto 18 ... 237 and chroma centred on 128). A null
// pointer throws CNullPointerException "Error: data is null!" unless size
// is 0.
#pragma once

namespace tessik {

void yuv2_to_2vuy(void *data, unsigned int size);

} // namespace tessik
