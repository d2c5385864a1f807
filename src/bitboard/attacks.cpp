#include "bitboard/attacks.hpp"

#include <cstring>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace varo {
namespace detail {

SliderEntry ROOK_MAGIC[64];
SliderEntry BISHOP_MAGIC[64];
SliderEntry ROOK_PEXT[64];
SliderEntry BISHOP_PEXT[64];
Bitboard BETWEEN[64][64];
Bitboard LINE[64][64];

}  // namespace detail

namespace {

using detail::SliderEntry;

constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Ray walk: the slow reference the tables are filled from.
Bitboard slide(int sq, Bitboard occ, const int (*dirs)[2]) {
  Bitboard out = 0;
  for (int d = 0; d < 4; ++d) {
    int f = sq & 7, r = sq >> 3;
    for (;;) {
      f += dirs[d][0];
      r += dirs[d][1];
      if (f < 0 || f > 7 || r < 0 || r > 7) break;
      Bitboard b = Bitboard(1) << (r * 8 + f);
      out |= b;
      if (occ & b) break;
    }
  }
  return out;
}

// Relevant occupancy: the rays without their last square, whose occupant cannot matter.
Bitboard relevant_mask(int sq, const int (*dirs)[2]) {
  Bitboard out = 0;
  for (int d = 0; d < 4; ++d) {
    int f = sq & 7, r = sq >> 3;
    for (;;) {
      int nf = f + dirs[d][0], nr = r + dirs[d][1];
      if (nf < 0 || nf > 7 || nr < 0 || nr > 7) break;
      int ff = nf + dirs[d][0], rr = nr + dirs[d][1];
      if (ff < 0 || ff > 7 || rr < 0 || rr > 7) break;
      out |= Bitboard(1) << (nr * 8 + nf);
      f = nf;
      r = nr;
    }
  }
  return out;
}

// xorshift64*: a fixed seed per square keeps every run's magics identical.
struct Prng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }
  std::uint64_t sparse() { return next() & next() & next(); }
};

// Per-square seeds of the magic search, picked once as the ones that find a magic
// fastest; the same seeds give the same magics in every run.
constexpr std::uint8_t ROOK_SEEDS[64] = {
    182, 79, 142, 35, 175, 31, 194, 123, 82, 156, 24, 126, 49, 150, 108, 185,
    86, 156, 158, 175, 75, 13, 46, 69, 195, 139, 41, 144, 103, 101, 144, 184,
    94, 97, 184, 63, 78, 102, 108, 196, 82, 44, 156, 178, 91, 132, 198, 192,
    43, 44, 131, 19, 133, 101, 199, 40, 13, 101, 10, 143, 159, 144, 125, 4,
};
constexpr std::uint8_t BISHOP_SEEDS[64] = {
    164, 103, 154, 193, 197, 156, 95, 86, 26, 46, 154, 135, 178, 53, 140, 143,
    26, 192, 125, 72, 71, 129, 172, 94, 94, 110, 145, 36, 22, 115, 64, 7,
    30, 42, 150, 169, 143, 67, 107, 29, 37, 64, 41, 61, 141, 83, 186, 161,
    95, 96, 153, 105, 13, 100, 103, 103, 86, 143, 56, 164, 198, 136, 26, 164,
};

constexpr int ROOK_TABLE_SIZE = 102400;
constexpr int BISHOP_TABLE_SIZE = 5248;

Bitboard rook_magic_table[ROOK_TABLE_SIZE];
Bitboard bishop_magic_table[BISHOP_TABLE_SIZE];
Bitboard rook_pext_table[ROOK_TABLE_SIZE];
Bitboard bishop_pext_table[BISHOP_TABLE_SIZE];

void fill_sliders(const int (*dirs)[2], SliderEntry* magic, Bitboard* magic_table, SliderEntry* pext,
                  Bitboard* pext_table, bool with_pext, const std::uint8_t* seeds) {
  std::vector<Bitboard> occs(4096), atts(4096);
  std::vector<int> epoch(4096, 0);
  std::vector<Bitboard> trial(4096);
  int attempt = 0;
  std::size_t offset = 0;
  for (int sq = 0; sq < 64; ++sq) {
    Bitboard mask = relevant_mask(sq, dirs);
    int bits = std::popcount(mask);
    int size = 0;
    // Carry-rippler: every subset of the mask, in increasing order, which is also PEXT order.
    Bitboard sub = 0;
    do {
      occs[size] = sub;
      atts[size] = slide(sq, sub, dirs);
      ++size;
      sub = (sub - mask) & mask;
    } while (sub);

    SliderEntry& m = magic[sq];
    m.mask = mask;
    m.shift = unsigned(64 - bits);
    m.table = magic_table + offset;
    Prng rng{seeds[sq] * 0x9E3779B97F4A7C15ULL};
    for (;;) {
      Bitboard cand = rng.sparse();
      if (std::popcount((mask * cand) >> 56) < 6) continue;
      ++attempt;
      bool ok = true;
      for (int i = 0; i < size && ok; ++i) {
        unsigned idx = unsigned((occs[i] * cand) >> m.shift);
        if (epoch[idx] != attempt) {
          epoch[idx] = attempt;
          trial[idx] = atts[i];
        } else if (trial[idx] != atts[i]) {
          ok = false;
        }
      }
      if (ok) {
        m.magic = cand;
        break;
      }
    }
    for (int i = 0; i < size; ++i) magic_table[offset + ((occs[i] * m.magic) >> m.shift)] = atts[i];

    if (with_pext) {
      SliderEntry& p = pext[sq];
      p.mask = mask;
      p.magic = 0;
      p.shift = 0;
      p.table = pext_table + offset;
      for (int i = 0; i < size; ++i) pext_table[offset + i] = atts[i];
    }
    offset += std::size_t(size);
  }
}

void fill_pairs() {
  for (int a = 0; a < 64; ++a) {
    for (int b = 0; b < 64; ++b) {
      detail::BETWEEN[a][b] = 0;
      detail::LINE[a][b] = 0;
      if (a == b) continue;
      Bitboard bb_ = Bitboard(1) << b;
      for (const auto* dirs : {ROOK_DIRS, BISHOP_DIRS}) {
        if (slide(a, 0, dirs) & bb_) {
          detail::LINE[a][b] = (slide(a, 0, dirs) & slide(b, 0, dirs)) | (Bitboard(1) << a) | bb_;
          detail::BETWEEN[a][b] = slide(a, bb_, dirs) & slide(b, Bitboard(1) << a, dirs);
        }
      }
    }
  }
}

std::once_flag tables_once;

void fill_all() {
  bool pext = cpu_has_bmi2();
  fill_sliders(ROOK_DIRS, detail::ROOK_MAGIC, rook_magic_table, detail::ROOK_PEXT, rook_pext_table, pext, ROOK_SEEDS);
  fill_sliders(BISHOP_DIRS, detail::BISHOP_MAGIC, bishop_magic_table, detail::BISHOP_PEXT,
               bishop_pext_table, pext, BISHOP_SEEDS);
  fill_pairs();
}

struct StaticFill {
  StaticFill() { init_attack_tables(); }
} static_fill;

}  // namespace

void init_attack_tables() { std::call_once(tables_once, fill_all); }

#if defined(__x86_64__)

bool cpu_has_bmi2() {
  static const bool yes = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return yes;
}

// Every Intel CPU with BMI2 (Haswell on) runs PEXT in one instruction of three cycles, and
// so do AMD's from Zen 3 (family 19h) on. AMD's earlier ones (Excavator, Zen 1 and 2, and
// Hygon's Zen) run it in microcode, one step per bit of the mask: slower there than the
// magic multiplication. Any other vendor gets the magic lookups too.
bool cpu_has_fast_pext() {
  static const bool yes = [] {
    if (!cpu_has_bmi2()) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    if (std::memcmp(vendor, "GenuineIntel", 12) == 0) return true;
    if (std::memcmp(vendor, "AuthenticAMD", 12) != 0 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    unsigned family = (eax >> 8) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    return family >= 0x19;
  }();
  return yes;
}

#else

bool cpu_has_bmi2() { return false; }
bool cpu_has_fast_pext() { return false; }

#endif

const char* cpu_lacks_baseline() {
#if defined(VARO_POPCNT)
  if (!__builtin_cpu_supports("popcnt")) return "POPCNT";
#endif
  return nullptr;
}

}  // namespace varo
