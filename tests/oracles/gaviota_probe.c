/* Reads positions, one a line as the placement and side-to-move fields of a FEN, and writes
   one line for each with its result in the Gaviota tables: "w" (White mates), "b" (Black
   mates), "d" (draw), or "?" (no table, or a position the tables refuse).
   Usage: gaviota_probe TABLE_DIR < positions */
#include <stdio.h>
#include <string.h>

#include <gtb-probe.h>

static int read_position(const char *line, unsigned ws[17], unsigned bs[17], unsigned char wp[17],
                         unsigned char bp[17], unsigned *stm) {
  int nw = 0, nb = 0, rank = 7, file = 0;
  const char *c = line;
  for (; *c && *c != ' '; ++c) {
    if (*c == '/') { --rank; file = 0; continue; }
    if (*c >= '1' && *c <= '8') { file += *c - '0'; continue; }
    const char *roles = "pnbrqk", *p = strchr(roles, *c | 0x20);
    if (!p || file > 7 || rank < 0 || nw > 15 || nb > 15) return 0;
    unsigned char piece = (unsigned char)(tb_PAWN + (p - roles));
    unsigned sq = (unsigned)(rank * 8 + file);
    if (*c >= 'a') { bs[nb] = sq; bp[nb++] = piece; }
    else { ws[nw] = sq; wp[nw++] = piece; }
    ++file;
  }
  if (*c != ' ' || (c[1] != 'w' && c[1] != 'b')) return 0;
  *stm = c[1] == 'w' ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE;
  ws[nw] = tb_NOSQUARE; wp[nw] = tb_NOPIECE;
  bs[nb] = tb_NOSQUARE; bp[nb] = tb_NOPIECE;
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: gaviota_probe TABLE_DIR < positions\n");
    return 2;
  }
  const char **paths = tbpaths_init();
  paths = tbpaths_add(paths, argv[1]);
  tb_init(0, tb_CP4, paths);
  tbcache_init(16 * 1024 * 1024, 100);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    unsigned ws[17], bs[17], stm, info = tb_UNKNOWN;
    unsigned char wp[17], bp[17];
    char answer = '?';
    if (read_position(line, ws, bs, wp, bp, &stm) &&
        tb_probe_WDL_hard(stm, tb_NOSQUARE, tb_NOCASTLE, ws, bs, wp, bp, &info))
      answer = info == tb_DRAW ? 'd' : info == tb_WMATE ? 'w' : info == tb_BMATE ? 'b' : '?';
    putchar(answer);
    putchar('\n');
  }
  tbcache_done();
  tb_done();
  tbpaths_done(paths);
  return 0;
}
