#include "container/MediaRecords.h"

// Lending memory frees the owned bytes; lending null returns the buffer to owned storage, which
// then starts empty.
void ChunkBuffer::Borrow(uint8_t* data, uint32_t capacity) {
    borrowed_ = data;
    borrowedCapacity_ = data != nullptr ? capacity : 0;
    owned_.clear();
    owned_.shrink_to_fit();
}

bool ChunkBuffer::Reserve(uint32_t size) {
    if (borrowed_ != nullptr) return size <= borrowedCapacity_;
    if (owned_.size() < size) owned_.resize(size);
    return true;
}
