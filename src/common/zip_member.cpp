/*
 * Reads a member's two sizes from the archive's directory and judges them without inflating any
 * data.
 */
#include "common/zip_member.h"

#include <zip.h>

namespace corvane::common {

ZipMemberSizes zip_member_sizes(zip* archive, std::uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  ZipMemberSizes sizes{UINT64_MAX, 0};
  if (zip_stat_index(archive, index, 0, &st) != 0) {
    return sizes;
  }
  if ((st.valid & ZIP_STAT_SIZE) != 0) {
    sizes.declared = st.size;
  }
  if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) {
    sizes.compressed = st.comp_size;
  }
  return sizes;
}

ZipMemberCheck check_zip_member(const ZipMemberSizes& sizes, std::uint64_t cap) {
  if (sizes.declared > cap) {
    return ZipMemberCheck::TooLarge;
  }
  // Dividing avoids overflowing a product. For 5,000,000 declared bytes the quotient is 50,000:
  // 49,999 compressed bytes are too dense, 50,000 fit.
  if (sizes.declared > kDenseZipMemberFloor && sizes.declared / kMaxZipMemberRatio > sizes.compressed) {
    return ZipMemberCheck::TooDense;
  }
  return ZipMemberCheck::Fits;
}

}  // namespace corvane::common
