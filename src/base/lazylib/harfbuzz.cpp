// HarfBuzz and its subsetter, opened when the first PDF embeds a font.

#include <hb-subset.h>
#include <hb.h>

#include "base/lazylib/lazylib.h"

namespace vorlo::lazylib {
namespace {

// The hb_blob_, hb_face_ and hb_set_ functions live in libharfbuzz, which the subsetter
// depends on: the subsetter's handle finds them too.
#define VORLO_LAZY_HB(X)                                                                     \
  X(hb_blob_create) X(hb_blob_destroy) X(hb_blob_get_data) X(hb_face_create)                \
  X(hb_face_destroy) X(hb_face_reference_blob) X(hb_set_add) X(hb_subset_input_create_or_fail) \
  X(hb_subset_input_destroy) X(hb_subset_input_glyph_set) X(hb_subset_input_set_flags)       \
  X(hb_subset_or_fail)

// One missing name makes the whole getter throw, even if the caller needs only another function
// from the list.
VORLO_LAZY_API(HarfBuzzApi, HarfBuzz, kHarfBuzzSubset, VORLO_LAZY_HB)

}  // namespace

void RequireHarfBuzzSubset() { HarfBuzz(); }

}  // namespace vorlo::lazylib

using vorlo::lazylib::HarfBuzz;

extern "C" {

// The library calls destroy with user_data once it is done with the data. With a null destroy and
// read-only mode, the caller must keep the bytes alive as long as the blob.
hb_blob_t* hb_blob_create(const char* data, unsigned int length, hb_memory_mode_t mode,
                          void* user_data, hb_destroy_func_t destroy) {
  return HarfBuzz().hb_blob_create(data, length, mode, user_data, destroy);
}
void hb_blob_destroy(hb_blob_t* blob) { HarfBuzz().hb_blob_destroy(blob); }
// The pointer leads into the blob's own data and must not be used after the blob is gone.
const char* hb_blob_get_data(hb_blob_t* blob, unsigned int* length) {
  return HarfBuzz().hb_blob_get_data(blob, length);
}
// The face takes its own reference to the blob, so the caller may drop its reference right after
// this call.
hb_face_t* hb_face_create(hb_blob_t* blob, unsigned int index) {
  return HarfBuzz().hb_face_create(blob, index);
}
void hb_face_destroy(hb_face_t* face) { HarfBuzz().hb_face_destroy(face); }
// Returns a new reference, which the caller gives back with hb_blob_destroy.
hb_blob_t* hb_face_reference_blob(hb_face_t* face) {
  return HarfBuzz().hb_face_reference_blob(face);
}
void hb_set_add(hb_set_t* set, hb_codepoint_t codepoint) { HarfBuzz().hb_set_add(set, codepoint); }
// A null result means that the allocation failed, whereas a library that cannot be loaded throws.
hb_subset_input_t* hb_subset_input_create_or_fail(void) {
  return HarfBuzz().hb_subset_input_create_or_fail();
}
void hb_subset_input_destroy(hb_subset_input_t* input) {
  HarfBuzz().hb_subset_input_destroy(input);
}
// The set belongs to the input: fill it through hb_set_add, but do not destroy it separately.
hb_set_t* hb_subset_input_glyph_set(hb_subset_input_t* input) {
  return HarfBuzz().hb_subset_input_glyph_set(input);
}
void hb_subset_input_set_flags(hb_subset_input_t* input, unsigned value) {
  HarfBuzz().hb_subset_input_set_flags(input, value);
}
// On success the caller owns a new face, separate from the source; on failure the result is null.
hb_face_t* hb_subset_or_fail(hb_face_t* source, const hb_subset_input_t* input) {
  return HarfBuzz().hb_subset_or_fail(source, input);
}

}  // extern "C"
