/* SPDX-License-Identifier: MIT */
/*
 * moire-dump: a demo host. It loads libmoire at run time, binds
 * moire_keystream_c by name and shows the keystream it writes.
 *
 *   moire-dump [--library PATH] [--raw | --pgm WIDTH] LENGTH PHASE_WORD ANGLE
 *   moire-dump [--library PATH] --certify[=ULPS] LENGTH PHASE_WORD ANGLE
 *   moire-dump [--library PATH] --check | --version
 *
 * The library is the one named by --library, else by $MOIRE_LIBRARY, else
 * the one built or installed beside this program, else the system's.
 * Bad arguments and an unloadable library exit with status 2; a differing
 * stream under --check, a byte --certify cannot prove or a failed write,
 * with status 1.
 */
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <link.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "certify.h"
#include "moire-dump-certify.h"
#include "moire-dump-check.h"
#include "moire/keystream.h"
#include "vectors.h"

#define EXIT_USAGE 2

static const char usage[] =
    "usage: moire-dump [--library PATH] [--raw | --pgm WIDTH] LENGTH PHASE_WORD ANGLE\n"
    "       moire-dump [--library PATH] --certify[=ULPS] LENGTH PHASE_WORD ANGLE\n"
    "       moire-dump [--library PATH] --check\n"
    "       moire-dump [--library PATH] --version\n"
    "       moire-dump -h | --help\n"
    "\n"
    "Writes LENGTH keystream bytes as a hex dump, then the result as a\n"
    "decimal, a hex float and its 64-bit pattern.\n"
    "  LENGTH          0 to 2147483647, decimal or 0x-hex\n"
    "  PHASE_WORD      0 to 4294967295, decimal or 0x-hex\n"
    "  ANGLE           a C floating literal: 1.5, -2e-3, 0x1.8p+1, inf, nan;\n"
    "                  one too large or too small for a double is refused\n"
    "  ULPS            1 to 4611686018427387904 (2^62), decimal or 0x-hex\n"
    "  --raw           write the bytes alone\n"
    "  --pgm WIDTH     write the bytes as a greyscale PGM image WIDTH pixels wide\n"
    "                  (1 to 2147483647); LENGTH must be a positive multiple of WIDTH\n"
    "  --certify       prove that each byte is the same under every faithful math\n"
    "                  library (each sin, cos and pow result less than one step from\n"
    "                  the true value), or list those that could differ: index,\n"
    "                  bounds of the unreduced value and the bytes it can take;\n"
    "                  and compare with the library's stream\n"
    "  --certify=ULPS  the same for every math library whose results are less\n"
    "                  than ULPS steps from the true value\n"
    "  --check         check the library against the built-in test vectors and\n"
    "                  long-stream digests\n"
    "  --version       print the version and the library loaded\n"
    "  --library PATH  load this library (default: $MOIRE_LIBRARY, then the\n"
    "                  one beside this program, then the system's " MOIRE_SONAME
    ")\n"
    "  -h, --help      print this help\n"
    "\n"
    "Exit status: 0 on success; 1 when --check finds a differing stream or a\n"
    "call of length 0 or less that does not return its angle, when --certify\n"
    "leaves a byte undetermined or finds the library's stream another, when\n"
    "output cannot be written, or when memory for LENGTH bytes cannot be\n"
    "allocated;\n"
    "2 for bad arguments (an unknown option included) or a library that\n"
    "cannot be loaded. The keystream is not a cipher: never use it to protect\n"
    "secrets.\n";

static void die_usage(const char *fmt, const char *what, const char *arg) {
  fprintf(stderr, "moire-dump: ");
  fprintf(stderr, fmt, what, arg);
  fprintf(stderr, " (see --help)\n");
  exit(EXIT_USAGE);
}

/* An unsigned integer in decimal or 0x-hex, no sign, no spaces, in
 * min..max. */
static uint64_t parse_uint(const char *name, const char *s, uint64_t min, uint64_t max) {
  const char *digits = s;
  int base = 10;
  int negative = 0;
  char *end = NULL;
  unsigned long long v;
  if (*digits == '-') {
    negative = 1;
    ++digits;
  }
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  if (!(base == 16
            ? (digits[0] >= '0' && digits[0] <= '9') || (digits[0] >= 'a' && digits[0] <= 'f') ||
                  (digits[0] >= 'A' && digits[0] <= 'F')
            : (digits[0] >= '0' && digits[0] <= '9'))) {
    die_usage("%s: not a number: '%s'", name, s);
  }
  errno = 0;
  v = strtoull(digits, &end, base);
  if (*end != '\0') die_usage("%s: not a number: '%s'", name, s);
  if (errno == ERANGE || v < min || v > max || (negative && v != 0)) {
    fprintf(stderr, "moire-dump: %s: out of range %" PRIu64 "..%" PRIu64 ": '%s' (see --help)\n",
            name, min, max, s);
    exit(EXIT_USAGE);
  }
  return (uint64_t)v;
}

/* A C floating literal as strtod reads it, the whole argument. */
static double parse_angle(const char *s) {
  char *end = NULL;
  double v;
  if (*s == '\0' || *s == ' ' || (*s >= '\t' && *s <= '\r')) {
    die_usage("%s: not a number: '%s'", "ANGLE", s);
  }
  errno = 0;
  v = strtod(s, &end);
  if (end == s || *end != '\0') die_usage("%s: not a number: '%s'", "ANGLE", s);
  /* Overflow to infinity and underflow to zero alike: the literal names a
   * value no double holds. A subnormal result is a value and is kept. */
  if (errno == ERANGE && isinf(v)) {
    die_usage("%s: too large for a double: '%s'", "ANGLE", s);
  }
  if (errno == ERANGE && v == 0.0) {
    die_usage("%s: too small for a double, would be 0: '%s'", "ANGLE", s);
  }
  return v;
}

/* The library's path beside this program, or "" when there is none. */
static void beside_program(const char *relative, char *out, size_t size) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  char *slash;
  out[0] = '\0';
  if (n <= 0) return;
  exe[n] = '\0';
  slash = strrchr(exe, '/');
  if (slash == NULL) return;
  *slash = '\0';
  if ((size_t)snprintf(out, size, "%s/%s", exe, relative) >= size) out[0] = '\0';
}

/* The library that was loaded: its function, resolved path and SONAME. */
struct library {
  moire_keystream_fn keystream;
  char path[PATH_MAX];
  const char *soname;
};

/* DT_SONAME from the loaded object's dynamic section, or "?". */
static const char *soname_of(void *handle) {
  struct link_map *map = NULL;
  const ElfW(Dyn) * d;
  const char *strtab = NULL;
  ElfW(Addr) offset = 0;
  int have_soname = 0;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL) return "?";
  for (d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    /* The dynamic section holds the string table's address as an integer. */
    /* NOLINTNEXTLINE(performance-no-int-to-ptr) */
    if (d->d_tag == DT_STRTAB) strtab = (const char *)d->d_un.d_ptr;
    if (d->d_tag == DT_SONAME) {
      offset = d->d_un.d_val;
      have_soname = 1;
    }
  }
  if (strtab == NULL || !have_soname) return "?";
  /* The loader relocates DT_STRTAB in place on most targets; where it does
   * not, the entry is still relative to the load address. */
  if ((ElfW(Addr))strtab < map->l_addr) strtab += map->l_addr;
  return strtab + offset;
}

static void load(const char *path, struct library *lib) {
  char candidate[PATH_MAX + 32];
  void *handle = NULL;
  void *sym;
  Dl_info info;
  if (path == NULL) path = getenv("MOIRE_LIBRARY");
  if (path == NULL || *path == '\0') {
    /* The build tree puts the library beside moire-dump; an install puts
     * it in the library directory. Otherwise the loader searches the
     * system's paths. */
    static const char *const relative[] = {MOIRE_SONAME, MOIRE_INSTALLED_LIBDIR "/" MOIRE_SONAME};
    size_t i;
    path = MOIRE_SONAME;
    for (i = 0; i < sizeof relative / sizeof relative[0]; ++i) {
      beside_program(relative[i], candidate, sizeof candidate);
      if (candidate[0] != '\0' && access(candidate, F_OK) == 0) {
        path = candidate;
        break;
      }
    }
  }
  handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "moire-dump: cannot load the library: %s\n", dlerror());
    exit(EXIT_USAGE);
  }
  dlerror();
  sym = dlsym(handle, "moire_keystream_c");
  if (sym == NULL) {
    const char *err = dlerror();
    fprintf(stderr, "moire-dump: %s\n", err ? err : "moire_keystream_c is a null symbol");
    exit(EXIT_USAGE);
  }
  /* dlsym returns an object pointer; POSIX guarantees it converts. */
  memcpy(&lib->keystream, &sym, sizeof lib->keystream);
  if (dladdr(sym, &info) == 0 || info.dli_fname == NULL ||
      realpath(info.dli_fname, lib->path) == NULL) {
    snprintf(lib->path, sizeof lib->path, "%s", path);
  }
  lib->soname = soname_of(handle);
}

static void hex_dump(const uint8_t *bytes, size_t n) {
  size_t row, i;
  for (row = 0; row < n; row += 16) {
    printf("%08zx ", row);
    for (i = row; i < row + 16 && i < n; ++i) {
      printf(i == row + 8 ? "  %02x" : " %02x", bytes[i]);
    }
    putchar('\n');
  }
}

/* Flushes stdout; a write error turns status into 1. */
static int finish(int status) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "moire-dump: write error: %s\n", strerror(errno));
    return 1;
  }
  return status;
}

/* An argument that starts with '-' is an option unless it is a number as
 * strtod reads one (a negative LENGTH or PHASE_WORD, which is then out of
 * range, or a negative ANGLE such as -2e-3, -inf or -nan). */
static int is_option(const char *a) {
  char *end = NULL;
  if (a[0] != '-') return 0;
  (void)strtod(a, &end);
  return end == a || *end != '\0';
}

int main(int argc, char **argv) {
  const char *library = NULL;
  enum { HEX, RAW, PGM, CERTIFY, CHECK, VERSION } mode = HEX;
  uint64_t width = 0, ulps = 1;
  const char *positional[3];
  int npos = 0;
  int i, options_done = 0;
  int32_t length;
  uint32_t phase_word;
  double angle, result;
  uint8_t *bytes;
  struct library lib;

  for (i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!options_done && (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0)) {
      fputs(usage, stdout);
      return finish(0);
    } else if (!options_done && is_option(a)) {
      if (strcmp(a, "--") == 0) {
        options_done = 1;
      } else if (strcmp(a, "--library") == 0) {
        if (++i == argc) die_usage("%s: missing value%s", "--library", "");
        /* An empty path would silently mean the default library. */
        if (argv[i][0] == '\0') die_usage("%s: empty value%s", "--library", "");
        library = argv[i];
      } else if (strcmp(a, "--raw") == 0 || strcmp(a, "--pgm") == 0 || strcmp(a, "--check") == 0 ||
                 strcmp(a, "--version") == 0 || strcmp(a, "--certify") == 0 ||
                 strncmp(a, "--certify=", 10) == 0) {
        if (mode != HEX) {
          die_usage("%s: only one of --raw, --pgm, --certify, --check and --version%s", a, "");
        }
        if (strcmp(a, "--raw") == 0) {
          mode = RAW;
        } else if (strncmp(a, "--certify", 9) == 0) {
          mode = CERTIFY;
          if (a[9] == '=') ulps = parse_uint("ULPS", a + 10, 1, MOIRE_CERTIFY_MAX_ULPS);
        } else if (strcmp(a, "--check") == 0) {
          mode = CHECK;
        } else if (strcmp(a, "--version") == 0) {
          mode = VERSION;
        } else {
          if (++i == argc) die_usage("%s: missing value%s", "--pgm WIDTH", "");
          mode = PGM;
          width = parse_uint("WIDTH", argv[i], 1, INT32_MAX);
        }
      } else {
        die_usage("%s: unknown option '%s'", "option", a);
      }
    } else if (npos < 3) {
      positional[npos++] = a;
    } else {
      die_usage("%s: unexpected argument '%s'", "argument", a);
    }
  }

  if (mode == CHECK || mode == VERSION) {
    int status = 0;
    if (npos != 0) {
      die_usage(mode == CHECK ? "%s: --check takes no arguments: '%s'"
                              : "%s: --version takes no arguments: '%s'",
                "argument", positional[0]);
    }
    load(library, &lib);
    if (mode == CHECK) {
      status = moire_dump_check(lib.keystream, lib.path, lib.soname);
    } else {
      printf("moire-dump %s\n", MOIRE_VERSION_STRING);
      printf("library: %s (%s)\n", lib.path, lib.soname);
    }
    return finish(status);
  }
  if (npos < 3) {
    static const char *const names[] = {"LENGTH", "PHASE_WORD", "ANGLE"};
    die_usage("%s: missing argument%s", names[npos], "");
  }
  length = (int32_t)parse_uint("LENGTH", positional[0], 0, INT32_MAX);
  phase_word = (uint32_t)parse_uint("PHASE_WORD", positional[1], 0, UINT32_MAX);
  angle = parse_angle(positional[2]);
  if (mode == PGM && (length == 0 || (uint64_t)length % width != 0)) {
    die_usage("%s: LENGTH must be a positive multiple of WIDTH: '%s'", "--pgm", positional[0]);
  }

  load(library, &lib);
  if (mode == CERTIFY) {
    return finish(moire_dump_certify(lib.keystream, length, phase_word, angle, ulps));
  }
  bytes = malloc(length > 0 ? (size_t)length : 1);
  if (bytes == NULL) {
    fprintf(stderr, "moire-dump: cannot allocate %" PRId32 " bytes\n", length);
    return 1;
  }
  result = lib.keystream(bytes, length, phase_word, angle);

  if (mode == RAW) {
    fwrite(bytes, 1, (size_t)length, stdout);
  } else if (mode == PGM) {
    printf("P5\n%" PRIu64 " %" PRIu64 "\n255\n", width, (uint64_t)length / width);
    fwrite(bytes, 1, (size_t)length, stdout);
  } else {
    hex_dump(bytes, (size_t)length);
    printf("result: %.17g %a bits 0x%016" PRIx64 "\n", result, result,
           moire_vector_bits_of(result));
  }
  free(bytes);
  return finish(0);
}
