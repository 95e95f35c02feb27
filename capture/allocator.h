#pragma once

namespace quenlit {

// Spectra of up to 8 MB each are allocated and freed as frames arrive and as
// the frame length or the averaging depth changes. glibc raises its mmap
// threshold after the first such block is freed and from then on keeps freed
// blocks in its heap, where they still count against the process; a fixed
// threshold hands every large block back to the system when it is freed.
// Call once at start, before any large allocation.
void keep_large_blocks_mapped();

}  // namespace quenlit
