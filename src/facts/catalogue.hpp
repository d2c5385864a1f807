// The catalogue of facts: every group and field, with its type as written in the
// layout's type grammar and its one-line meaning. This table is the one declaration the
// records (record.hpp), the JSON form, the catalogue functions and the tensor layout are
// all derived from: a field is added here and nowhere else.
//
// Each group is an X-macro: X(C++ type, field name, "type string", "meaning").
#pragma once

// Where each side's units stand, as square sets, packed as one uint64 per side with bit i for
// square i. placement_facts copies units from the scan's per-colour occupancy and fills the six
// role sets by name, through a member-pointer table indexed by role number from pawn to king. A
// role field added here therefore also needs an entry in that table to be filled. kings is kept as
// a set even though it holds one square for each side.
#define VARO_FACTS_PLACEMENT(X) \
  X(ByColour<SquareSet>, units, "ByColour<SquareSet>", "Every unit of the side.") \
  X(ByColour<SquareSet>, pawns, "ByColour<SquareSet>", "The side's pawns.") \
  X(ByColour<SquareSet>, knights, "ByColour<SquareSet>", "The side's knights.") \
  X(ByColour<SquareSet>, bishops, "ByColour<SquareSet>", "The side's bishops.") \
  X(ByColour<SquareSet>, rooks, "ByColour<SquareSet>", "The side's rooks.") \
  X(ByColour<SquareSet>, queens, "ByColour<SquareSet>", "The side's queens.") \
  X(ByColour<SquareSet>, kings, "ByColour<SquareSet>", "The side's king.")

// The rule state of the position. state_facts reads it from the position, not from the scan.
// double_check holds when the position reports two or more checkers, and the castling flags come
// from the castling rights for each colour and wing. en_passant is the file the position reports,
// so it is an Option that is absent when there is no target. Unpacked, an Option is written as
// int16, with −1 for absent and the file's code number otherwise. Packed, each bool here becomes
// one bit.
#define VARO_FACTS_STATE(X) \
  X(bool, in_check, "bool", "The side to move stands in check.") \
  X(bool, double_check, "bool", "Two or more units give check to the side to move.") \
  X(ByColour<bool>, can_castle_short, "ByColour<bool>", "The side may still castle short.") \
  X(ByColour<bool>, can_castle_long, "ByColour<bool>", "The side may still castle long.") \
  X(Option<File>, en_passant, "Option<File>", "The file the position names as the en-passant target, if any.") \
  X(bool, en_passant_capture_legal, "bool", "Some legal move captures en passant.")

// Facts taken from the plies before the position. The three eight-ply counts can never exceed 8,
// so u8 holds them. quiet_plies and halfmove_clock are u32 because a long history can pass 255.
// material_trend is signed: White's balance now less White's balance eight plies back, so a
// capture by Black within that window makes it negative. The two last-move roles are Options. A
// position with no previous move, or a last move that captured nothing, leaves the matching one
// absent, which is written as −1 in the unpacked int16 form.
#define VARO_FACTS_HISTORY(X) \
  X(bool, known, "bool", "A position history was supplied.") \
  X(u32, halfmove_clock, "u32", "Plies since the last capture or pawn move.") \
  X(bool, halfmove_known, "bool", "The position carried a halfmove clock.") \
  X(bool, repetition_seen, "bool", "This position occurred before in the supplied history.") \
  X(bool, repetition_available, "bool", "Some legal move reaches a position of the supplied history.") \
  X(u8, captures_in_last_8, "u8", "Captures among the last eight plies of the supplied history.") \
  X(u8, checks_in_last_8, "u8", "Plies among the last eight that gave check.") \
  X(u32, quiet_plies, "u32", "Plies since the last one that captured or gave check; the whole history when it holds none.") \
  X(i32, material_trend, "i32", "The material balance now, less the balance eight plies ago, White less Black.") \
  X(Option<Role>, last_move_victim, "Option<Role>", "The role the last move captured, the pawn for an en-passant capture.") \
  X(Option<Role>, last_move_mover, "Option<Role>", "The role that made the last move; for castling, the king.")

// Material counts and phase. material_facts saturates each count to u8 and sums unit_value times
// count over knights, bishops, rooks and queens into non_pawn_value. value adds one for each pawn
// to that sum. phase_points adds each piece's phase points over both sides and saturates the
// total: at the opening array that is 4·2 + 2·4 + 4 + 4 = 24. insufficient_material needs no pawn,
// rook or queen, and then either at most one minor or no knight with every bishop on one square
// colour. So K+B+B on light squares gives true, and K+N+N gives false.
#define VARO_FACTS_MATERIAL(X) \
  X(ByColour<u8>, pawns, "ByColour<u8>", "The side's pawns.") \
  X(ByColour<u8>, knights, "ByColour<u8>", "The side's knights.") \
  X(ByColour<u8>, bishops, "ByColour<u8>", "The side's bishops.") \
  X(ByColour<u8>, rooks, "ByColour<u8>", "The side's rooks.") \
  X(ByColour<u8>, queens, "ByColour<u8>", "The side's queens.") \
  X(ByColour<i32>, non_pawn_value, "ByColour<i32>", "The value of the side's knights, bishops, rooks and queens.") \
  X(ByColour<i32>, value, "ByColour<i32>", "The value of every unit of the side but the king.") \
  X(u8, phase_points, "u8", "`4·Q + 2·R + B + N` over both sides: 24 at the full opening array, 0 with nothing but kings and pawns left.") \
  X(bool, both_queens, "bool", "Both sides have at least one queen.") \
  X(bool, pawns_only, "bool", "Neither side has a unit other than kings and pawns.") \
  X(ByColour<bool>, insufficient_material, "ByColour<bool>", "The side's own material could never deliver mate.")

// Pawn structure. The square sets are packed as uint64 and the file sets as one uint8, with bit i
// for file i. The rank-based fields count from the side's own back rank, so Black's pawn on the
// seventh board rank reads as its rank 2. The Option<u8> fields describe the side's lead passer
// and are absent when it has none, which is written as −1 in the unpacked form. count_by_file and
// count_by_rank are fixed arrays of eight per side. A structure key is the name after "pawns.", as
// in pawns.passed.
#define VARO_FACTS_PAWNS(X) \
  X(ByColour<SquareSet>, pawns, "ByColour<SquareSet>", "The side's pawns.") \
  X(ByColour<SquareSet>, passed, "ByColour<SquareSet>", "The side's pawns with no enemy pawn ahead on their own or an adjacent file.") \
  X(ByColour<SquareSet>, candidates, "ByColour<SquareSet>", "The side's candidate passers: pawns with no enemy pawn ahead on their own file, backed by at least as many friendly pawns behind on the adjacent files as there are enemy pawns ahead on them.") \
  X(ByColour<SquareSet>, doubled, "ByColour<SquareSet>", "The side's pawns sharing a file with another pawn of their own colour.") \
  X(ByColour<SquareSet>, isolated, "ByColour<SquareSet>", "The side's pawns with no friendly pawn on either adjacent file.") \
  X(ByColour<SquareSet>, backward, "ByColour<SquareSet>", "The side's pawns that cannot advance without being taken and cannot be defended by a pawn.") \
  X(ByColour<SquareSet>, defended, "ByColour<SquareSet>", "The side's pawns defended by a pawn of their own colour.") \
  X(ByColour<PerFile<u8>>, count_by_file, "ByColour<PerFile<u8>>", "The side's pawns per file, file a first.") \
  X(ByColour<PerRank<u8>>, count_by_rank, "ByColour<PerRank<u8>>", "The side's pawns per rank counted from its own back rank, rank 1 first.") \
  X(FileSet, open_files, "FileSet", "Files carrying no pawn of either colour.") \
  X(ByColour<FileSet>, semi_open_files, "ByColour<FileSet>", "Files carrying no pawn of the side and at least one of the other.") \
  X(ByColour<u8>, islands, "ByColour<u8>", "The side's maximal runs of adjacent files carrying a pawn.") \
  X(ByColour<u8>, levers, "ByColour<u8>", "The side's pawns that can capture an enemy pawn.") \
  X(u8, rams, "u8", "Pawn pairs blocking each other head on.") \
  X(ByColour<Option<u8>>, passer_lead_rank, "ByColour<Option<u8>>", "The rank, counted from the side's own back rank, of its most advanced passer.") \
  X(ByColour<u8>, passer_protected, "ByColour<u8>", "The side's passers defended by a friendly pawn.") \
  X(ByColour<bool>, passers_connected, "ByColour<bool>", "The side has two passers on adjacent files.") \
  X(ByColour<bool>, passer_unstoppable, "ByColour<bool>", "The side has a passer the enemy king cannot catch.") \
  X(ByColour<u8>, chain_max_length, "ByColour<u8>", "The side's longest run of pawns each defending the next.") \
  X(ByColour<bool>, chain_base_attacked, "ByColour<bool>", "An enemy unit attacks the base of one of the side's chains of two or more.") \
  X(ByColour<bool>, queenside_majority, "ByColour<bool>", "The side has more pawns than the enemy on files a to d.") \
  X(ByColour<bool>, kingside_majority, "ByColour<bool>", "The side has more pawns than the enemy on files e to h.") \
  X(ByColour<SquareSet>, holes, "ByColour<SquareSet>", "Squares on the side's ranks 3 to 6 that no pawn of the side can ever attack.") \
  X(ByColour<u8>, holes_occupied, "ByColour<u8>", "Enemy knights and bishops standing on those squares.") \
  X(ByColour<u8>, fixed_pawns, "ByColour<u8>", "The side's pawns whose stop square holds a unit of either colour.") \
  X(ByColour<u8>, blocked_passers, "ByColour<u8>", "The side's passers whose stop square holds an enemy unit.") \
  X(ByColour<Option<u8>>, passer_distance, "ByColour<Option<u8>>", "The pushes the side's lead passer still needs.") \
  X(ByColour<Option<u8>>, passer_own_king_distance, "ByColour<Option<u8>>", "The distance from the side's own king to its lead passer's promotion square.") \
  X(ByColour<Option<u8>>, passer_enemy_king_distance, "ByColour<Option<u8>>", "The distance from the enemy king to that same square.") \
  X(ByColour<bool>, passer_in_square, "ByColour<bool>", "The enemy king stands in the square of the side's lead passer.") \
  X(ByColour<u8>, passer_free_path, "ByColour<u8>", "The side's passers whose whole front span is empty.") \
  X(ByColour<u8>, half_open_at_enemy_king, "ByColour<u8>", "Files semi-open for the side among the enemy king's three shield files.") \
  X(ByColour<u8>, backward_on_semi_open, "ByColour<u8>", "The side's backward pawns on a file semi-open for the enemy.")

// Facts about bishops, rooks, knights and queens, mostly counts or flags for each side. Some
// fields read sets defined in the pawns group: open and semi-open files, passers and fixed pawns.
// For example, rooks_on_semi_open_file uses the files semi-open for the rook's own side. outposts
// is a square set and is packed as uint64, while minors_on_outpost and outpost_squares_free count
// over that set. trapped_value is a u8 sum, so a large trapped total is limited to that width
// wherever it is computed.
#define VARO_FACTS_PIECES(X) \
  X(ByColour<bool>, bishop_pair, "ByColour<bool>", "The side holds bishops on both square colours.") \
  X(ByColour<bool>, knight_pair, "ByColour<bool>", "The side holds two or more knights.") \
  X(ByColour<u8>, bishops_light, "ByColour<u8>", "The side's bishops on light squares.") \
  X(ByColour<u8>, bishops_dark, "ByColour<u8>", "The side's bishops on dark squares.") \
  X(bool, opposite_coloured_bishops, "bool", "Exactly one bishop each, on different square colours.") \
  X(ByColour<u8>, pawns_on_bishop_colour, "ByColour<u8>", "The side's pawns standing on a square colour of one of its own bishops.") \
  X(ByColour<bool>, rooks_connected_rank, "ByColour<bool>", "Two of the side's rooks share a rank with nothing between.") \
  X(ByColour<bool>, rooks_connected_file, "ByColour<bool>", "Two of the side's rooks share a file with nothing between.") \
  X(ByColour<u8>, rooks_on_open_file, "ByColour<u8>", "The side's rooks on an open file.") \
  X(ByColour<u8>, rooks_on_semi_open_file, "ByColour<u8>", "The side's rooks on a file semi-open for their own side.") \
  X(ByColour<u8>, rooks_on_seventh_rank, "ByColour<u8>", "The side's rooks on its seventh rank, counted from its own back rank.") \
  X(ByColour<u8>, rook_behind_own_passer, "ByColour<u8>", "The side's rooks behind a passer of their own side.") \
  X(ByColour<u8>, rook_behind_enemy_passer, "ByColour<u8>", "The side's rooks behind an enemy passer.") \
  X(ByColour<bool>, trapped_rook, "ByColour<bool>", "The side has a rook shut in by its own king with no file to leave by.") \
  X(ByColour<SquareSet>, outposts, "ByColour<SquareSet>", "The side's outpost squares: squares on its ranks 4 to 6 that a friendly pawn defends and no enemy pawn can ever attack.") \
  X(ByColour<u8>, minors_on_outpost, "ByColour<u8>", "The side's knights and bishops standing on one of them.") \
  X(ByColour<u8>, outpost_squares_free, "ByColour<u8>", "Its unoccupied outpost squares.") \
  X(ByColour<u8>, knights_on_rim, "ByColour<u8>", "The side's knights on file a or h, or on its rank 1 or 8.") \
  X(ByColour<u8>, minors_undeveloped, "ByColour<u8>", "The side's knights and bishops still on their starting squares.") \
  X(ByColour<bool>, queen_developed, "ByColour<bool>", "A queen of the side stands off its starting square.") \
  X(ByColour<u8>, fixed_pawns_on_bishop_colour, "ByColour<u8>", "The side's fixed pawns standing on a square colour of one of its own bishops.") \
  X(ByColour<bool>, rook_on_seventh_with_king_on_eighth, "ByColour<bool>", "The side has a rook on its seventh rank with the enemy king on its eighth.") \
  X(ByColour<u8>, trapped_pieces, "ByColour<u8>", "The side's units that are neither pawns nor kings and have no safe destination.") \
  X(ByColour<u8>, trapped_value, "ByColour<u8>", "The value sum of those.")

// King safety. The type string here differs from the C++ spelling: Three<File> is written [File;
// 3] in the layout grammar, and the layout reads the string. The three-element arrays follow
// shield_files, queenside first, so element 0 of shield, storm and the open flags always describes
// the first file named there. Square and File values are written as their code numbers. tropism is
// the one float field. castled_side is an Option of a named code, written as −1 when absent in the
// unpacked form.
#define VARO_FACTS_KING(X) \
  X(ByColour<Square>, square, "ByColour<Square>", "Where the side's king stands.") \
  X(ByColour<bool>, on_home_square, "ByColour<bool>", "It stands on file e of its own rank 1 (e1 for White, e8 for Black), in either variant.") \
  X(ByColour<bool>, castled_queenside, "ByColour<bool>", "It stands on files a to c.") \
  X(ByColour<bool>, castled_kingside, "ByColour<bool>", "It stands on files f to h.") \
  X(ByColour<Three<File>>, shield_files, "ByColour<[File; 3]>", "The three files the king's shelter is read on, queenside first.") \
  X(ByColour<Three<Option<u8>>>, shield, "ByColour<[Option<u8>; 3]>", "Ranks to the nearest friendly pawn ahead of the king, one per file of the three around the king, queenside first; `shield_files` names them.") \
  X(ByColour<Three<bool>>, shield_file_open, "ByColour<[bool; 3]>", "Whether each of the three files around the king carries no pawn of either colour, queenside first; `shield_files` names them.") \
  X(ByColour<Three<bool>>, shield_file_semi_open_for_enemy, "ByColour<[bool; 3]>", "Whether each of those three files is semi-open for the enemy of that king, queenside first; `shield_files` names them.") \
  X(ByColour<Three<Option<u8>>>, storm, "ByColour<[Option<u8>; 3]>", "Ranks to the nearest enemy pawn ahead of the king, one per file of the three around the king, queenside first; `shield_files` names them.") \
  X(ByColour<SquareSet>, ring, "ByColour<SquareSet>", "The squares adjacent to the king.") \
  X(ByColour<u8>, ring_attackers, "ByColour<u8>", "Enemy knights, bishops, rooks and queens attacking that ring.") \
  X(ByColour<u8>, ring_attack_weight, "ByColour<u8>", "Σ over those attackers of N, B = 1, R = 2, Q = 4.") \
  X(ByColour<u8>, ring_defended, "ByColour<u8>", "Ring squares the king's own side attacks, the king itself apart.") \
  X(ByColour<u8>, ring_holes, "ByColour<u8>", "Ring squares the enemy attacks and `ring_defended` does not count.") \
  X(ByColour<u8>, escape_squares, "ByColour<u8>", "Squares adjacent to the king that are empty or capturable and not attacked.") \
  X(ByColour<bool>, back_rank_risk, "ByColour<bool>", "The king stands on its rank 1 with every forward-adjacent square held by a friendly unit.") \
  X(u8, distance, "u8", "Chebyshev distance between the kings.") \
  X(ByColour<f32>, tropism, "ByColour<f32>", "Mean Chebyshev distance of the enemy's knights, bishops, rooks and queens to this king.") \
  X(ByColour<u8>, virtual_mobility, "ByColour<u8>", "Squares a queen on this king's square would attack.") \
  X(ByColour<u8>, ring_defenders, "ByColour<u8>", "The king's own knights, bishops, rooks and queens attacking its ring.") \
  X(ByColour<u8>, ring_defence_weight, "ByColour<u8>", "Σ over those defenders of N, B = 1, R = 2, Q = 4.") \
  X(ByColour<u8>, open_rays, "ByColour<u8>", "Directions from the king holding at least one square, all of them empty out to the edge.") \
  X(ByColour<bool>, luft, "ByColour<bool>", "The king stands on its rank 1 with a square ahead of it empty and unattacked.") \
  X(ByColour<Option<CastledSide>>, castled_side, "ByColour<Option<CastledSide>>", "The side the king's square and its spent castling rights read as.") \
  X(bool, opposite_side_castling, "bool", "The two kings stand on opposite wings.")

// Mobility and space. mobility_facts counts, for each role but the king, the squares that role
// attacks and that hold no friendly unit. The safe count also drops squares an enemy pawn attacks.
// The pawn counts therefore use pawn attack squares, not pushes. total is saturated to u16. space
// counts White's attacked squares on ranks 5 to 8 and Black's on ranks 1 to 4. The two centre
// counts are counts of squares, at most 4 and 16, not counts of attackers. immobile_pieces counts
// knights, bishops, rooks and queens whose attacks reach no square free of friendly units.
#define VARO_FACTS_MOBILITY(X) \
  X(ByColour<u16>, pawns, "ByColour<u16>", "Squares the side's pawns attack that its own units do not hold.") \
  X(ByColour<u16>, knights, "ByColour<u16>", "The same for its knights.") \
  X(ByColour<u16>, bishops, "ByColour<u16>", "The same for its bishops.") \
  X(ByColour<u16>, rooks, "ByColour<u16>", "The same for its rooks.") \
  X(ByColour<u16>, queens, "ByColour<u16>", "The same for its queens.") \
  X(ByColour<u16>, safe_pawns, "ByColour<u16>", "Of the pawn squares, those no enemy pawn attacks.") \
  X(ByColour<u16>, safe_knights, "ByColour<u16>", "The same for its knights.") \
  X(ByColour<u16>, safe_bishops, "ByColour<u16>", "The same for its bishops.") \
  X(ByColour<u16>, safe_rooks, "ByColour<u16>", "The same for its rooks.") \
  X(ByColour<u16>, safe_queens, "ByColour<u16>", "The same for its queens.") \
  X(ByColour<u16>, total, "ByColour<u16>", "The five counts added up.") \
  X(ByColour<u16>, space, "ByColour<u16>", "Squares the side attacks in the enemy's half.") \
  X(ByColour<u8>, centre_control, "ByColour<u8>", "The side's attacks on d4, e4, d5 and e5.") \
  X(ByColour<u8>, extended_centre_control, "ByColour<u8>", "The side's attacks on c3 to f6.") \
  X(ByColour<u8>, immobile_pieces, "ByColour<u8>", "The side's units other than pawns and kings with no destination.")

// Attack maps. attacked leaves out the king. hanging is attacked less the squares the side itself
// attacks. en_prise adds to hanging any non-king unit that an enemy role of strictly lower ranking
// value attacks. en_prise_max_value checks roles from queen down and takes the first with a unit
// en prise. pinned finds enemy rooks, bishops and queens on the king's lines with only enemy units
// as blockers, then keeps each lone occupant between. skewer_candidates counts enemy fronts a
// slider attacks when removing the front uncovers an enemy unit of no greater ranking value on
// that line, saturated to u8.
#define VARO_FACTS_ATTACKS(X) \
  X(ByColour<SquareSet>, controlled, "ByColour<SquareSet>", "Every square the side attacks.") \
  X(ByColour<SquareSet>, by_pawns, "ByColour<SquareSet>", "The squares the side's pawns attack.") \
  X(ByColour<SquareSet>, by_knights, "ByColour<SquareSet>", "The squares its knights attack.") \
  X(ByColour<SquareSet>, by_bishops, "ByColour<SquareSet>", "The squares its bishops attack.") \
  X(ByColour<SquareSet>, by_rooks, "ByColour<SquareSet>", "The squares its rooks attack.") \
  X(ByColour<SquareSet>, by_queens, "ByColour<SquareSet>", "The squares its queens attack.") \
  X(ByColour<SquareSet>, by_kings, "ByColour<SquareSet>", "The squares its king attacks.") \
  X(ByColour<SquareSet>, attacked, "ByColour<SquareSet>", "The side's units the enemy attacks, defended or not; never a king.") \
  X(ByColour<SquareSet>, hanging, "ByColour<SquareSet>", "Those of them their own side does not defend.") \
  X(ByColour<SquareSet>, en_prise, "ByColour<SquareSet>", "Those hanging or attacked by a cheaper enemy unit.") \
  X(ByColour<SquareSet>, pinned, "ByColour<SquareSet>", "The side's units under an absolute pin.") \
  X(ByColour<SquareSet>, defended, "ByColour<SquareSet>", "The side's units standing on a square their own side attacks.") \
  X(ByColour<i32>, attacked_value, "ByColour<i32>", "The value sum of the attacked units.") \
  X(ByColour<i32>, hanging_value, "ByColour<i32>", "The value sum of the hanging units.") \
  X(ByColour<i32>, en_prise_value, "ByColour<i32>", "The value sum of the units en prise.") \
  X(ByColour<i32>, en_prise_max_value, "ByColour<i32>", "The largest value en prise.") \
  X(ByColour<i32>, pinned_value, "ByColour<i32>", "The value sum of the absolutely pinned units.") \
  X(ByColour<u8>, skewer_candidates, "ByColour<u8>", "Enemy unit pairs the side's sliders skewer.")

// Static exchange results over each side's captures. The counts are u16, and the evaluations and
// their sum are signed i32. A side with no captures gets see_best_capture of 0, the same value as
// a best capture that breaks even. To tell the two apart, check whether see_equal_capture_count or
// see_positive_capture_count is nonzero. Captures with an evaluation below 0 count in neither
// field and add nothing to see_positive_total.
#define VARO_FACTS_EXCHANGE(X) \
  X(ByColour<i32>, see_best_capture, "ByColour<i32>", "The largest static exchange evaluation over the side's captures; 0 when it has none.") \
  X(ByColour<u16>, see_positive_capture_count, "ByColour<u16>", "Its captures whose evaluation is above 0.") \
  X(ByColour<u16>, see_equal_capture_count, "ByColour<u16>", "Its captures whose evaluation is 0.") \
  X(ByColour<i32>, see_positive_total, "ByColour<i32>", "The sum of the evaluations above 0.")

// What each side stands to lose. threatened is the one field of this group that map_facts copies
// into the maps group. The square sets are packed as uint64, with bit i for square i. The value
// fields are signed i32. The two slider counts, xray_through_enemy and battery_count, are u8.
// battery_at_king reads the enemy king's ring, the same ring the king group names ring, so the two
// groups must agree on it.
#define VARO_FACTS_THREATS(X) \
  X(ByColour<SquareSet>, threatened, "ByColour<SquareSet>", "The side's units the enemy wins material by taking.") \
  X(ByColour<i32>, threatened_value, "ByColour<i32>", "The value sum of those.") \
  X(ByColour<i32>, threat_max_gain, "ByColour<i32>", "The largest such gain over the side's own units.") \
  X(ByColour<SquareSet>, attacked_by_lesser, "ByColour<SquareSet>", "The side's units an enemy unit of strictly lower value attacks.") \
  X(ByColour<bool>, queen_attacked_by_lesser, "ByColour<bool>", "One of those units is a queen.") \
  X(ByColour<SquareSet>, overloaded_defenders, "ByColour<SquareSet>", "The side's sole defenders of two or more attacked friendly units.") \
  X(ByColour<SquareSet>, removable_defenders, "ByColour<SquareSet>", "Its sole defenders the enemy can capture without loss.") \
  X(ByColour<SquareSet>, loose, "ByColour<SquareSet>", "The side's units no unit of their own side defends.") \
  X(ByColour<SquareSet>, attacker_surplus, "ByColour<SquareSet>", "The side's units more enemy units attack than its own defend.") \
  X(ByColour<u8>, xray_through_enemy, "ByColour<u8>", "The side's x-rays onto an enemy unit through one enemy unit.") \
  X(ByColour<u8>, battery_count, "ByColour<u8>", "The side's batteries: two of its own sliders on one line, agreeing in direction.") \
  X(ByColour<bool>, battery_at_king, "ByColour<bool>", "One of them bears on a square of the enemy king's ring.")

// One-ply tactical options for each side. When the side to move is in check, the other side has no
// null move, so its values stay zero and available is false. A reader should test available before
// it treats a zero count as meaningful. promotion_files and safe_promotion_files are file sets,
// packed as one uint8 with bit i for file i. The move counts are u16. winning_capture_max_gain is
// at least 0 by definition, unlike the signed see of a single move.
#define VARO_FACTS_TACTICS(X) \
  X(ByColour<bool>, available, "ByColour<bool>", "The side's values could be read.") \
  X(ByColour<u16>, check_count, "ByColour<u16>", "Its moves giving check.") \
  X(ByColour<bool>, check_by_pawn, "ByColour<bool>", "A pawn move of the side gives check.") \
  X(ByColour<bool>, check_by_knight, "ByColour<bool>", "A knight move gives check.") \
  X(ByColour<bool>, check_by_bishop, "ByColour<bool>", "A bishop move gives check.") \
  X(ByColour<bool>, check_by_rook, "ByColour<bool>", "A rook move gives check.") \
  X(ByColour<bool>, check_by_queen, "ByColour<bool>", "A queen move gives check.") \
  X(ByColour<u16>, safe_check_count, "ByColour<u16>", "Its checking moves whose destination is safe.") \
  X(ByColour<bool>, safe_check_by_pawn, "ByColour<bool>", "A pawn move of the side gives check from a safe square.") \
  X(ByColour<bool>, safe_check_by_knight, "ByColour<bool>", "A knight move does.") \
  X(ByColour<bool>, safe_check_by_bishop, "ByColour<bool>", "A bishop move does.") \
  X(ByColour<bool>, safe_check_by_rook, "ByColour<bool>", "A rook move does.") \
  X(ByColour<bool>, safe_check_by_queen, "ByColour<bool>", "A queen move does.") \
  X(ByColour<bool>, double_check_available, "ByColour<bool>", "A move gives check from two units at once.") \
  X(ByColour<bool>, discovered_check_available, "ByColour<bool>", "A move gives check with a unit that did not move.") \
  X(ByColour<bool>, mate_in_1, "ByColour<bool>", "A move leaves the opponent checkmated.") \
  X(ByColour<bool>, stalemate_in_1, "ByColour<bool>", "A move leaves the opponent stalemated.") \
  X(ByColour<FileSet>, promotion_files, "ByColour<FileSet>", "Files a legal move of the side promotes on.") \
  X(ByColour<bool>, promotes_to_queen, "ByColour<bool>", "A promotion to a queen is available.") \
  X(ByColour<bool>, promotes_to_rook, "ByColour<bool>", "One to a rook is.") \
  X(ByColour<bool>, promotes_to_bishop, "ByColour<bool>", "One to a bishop is.") \
  X(ByColour<bool>, promotes_to_knight, "ByColour<bool>", "One to a knight is.") \
  X(ByColour<FileSet>, safe_promotion_files, "ByColour<FileSet>", "Files a legal promotion with a safe destination lands on.") \
  X(ByColour<u16>, capture_count, "ByColour<u16>", "The side's capturing moves.") \
  X(ByColour<bool>, winning_capture_available, "ByColour<bool>", "One of them has a static exchange evaluation above 0.") \
  X(ByColour<i32>, winning_capture_max_gain, "ByColour<i32>", "The largest static exchange evaluation over the captures, at least 0.") \
  X(ByColour<bool>, captures_hanging, "ByColour<bool>", "A capture takes a hanging unit.") \
  X(ByColour<i32>, hanging_victim_max_value, "ByColour<i32>", "The largest value among the hanging units capturable now.") \
  X(ByColour<u16>, equal_capture_count, "ByColour<u16>", "Captures whose static exchange evaluation is 0.") \
  X(ByColour<u16>, losing_capture_count, "ByColour<u16>", "Captures whose static exchange evaluation is below 0.") \
  X(ByColour<u16>, fork_count, "ByColour<u16>", "Moves after which the moved unit forks.") \
  X(ByColour<i32>, fork_max_value, "ByColour<i32>", "The largest single forked value.") \
  X(ByColour<bool>, knight_fork_available, "ByColour<bool>", "A fork by a knight.") \
  X(ByColour<bool>, royal_fork_available, "ByColour<bool>", "A fork one of whose targets is the king.") \
  X(ByColour<u16>, pin_creation_count, "ByColour<u16>", "Moves creating an absolute or a relative pin.") \
  X(ByColour<bool>, skewer_creation_available, "ByColour<bool>", "A move creating a skewer.") \
  X(ByColour<bool>, discovered_attack_available, "ByColour<bool>", "A move uncovering a slider's attack on a unit of value 3 or more.") \
  X(ByColour<u16>, legal_move_count, "ByColour<u16>", "The side's legal moves.") \
  X(ByColour<bool>, safe_check_capturing, "ByColour<bool>", "A checking move that captures and whose destination is safe.") \
  X(ByColour<bool>, discovered_attack_on_queen, "ByColour<bool>", "A move uncovering a slider's attack on the enemy queen.") \
  X(ByColour<bool>, back_rank_mate_threat, "ByColour<bool>", "A move after which a rook or queen of the side checks the enemy king along that king's own rank, its back rank being blocked.") \
  X(ByColour<bool>, quiet_threat_available, "ByColour<bool>", "A quiet move after which the largest gain the side threatens is greater than it is now.") \
  X(ByColour<bool>, no_safe_moves, "ByColour<bool>", "No legal move of the side has a safe destination.") \
  X(ByColour<bool>, promotion_see_positive, "ByColour<bool>", "A promotion of the side wins material.")

// Endgame facts. race_plies uses 8 for a side with no passer. This keeps it a plain u8 rather than
// an Option, so a consumer cannot tell "no passer" apart from a passer that needs eight. The
// double step from the second rank counts as one push, and being on move takes one off. opposition
// and drawish_material are Options of named codes. Each is written as −1 when absent and as its
// code number otherwise in the unpacked int16 form.
#define VARO_FACTS_ENDGAME(X) \
  X(ByColour<u8>, king_centralisation, "ByColour<u8>", "Chebyshev distance from the side's king to the nearest central square.") \
  X(ByColour<u8>, race_plies, "ByColour<u8>", "Pushes the side's most advanced passer needs to promote unopposed, a double step from its second rank counting as one, less one when the side is to move; 8 for a side with no passer.") \
  X(Option<Opposition>, opposition, "Option<Opposition>", "The opposition the kings stand in, if any.") \
  X(ByColour<bool>, key_square_occupied, "ByColour<bool>", "The side's king stands on a key square of one of its own passers.") \
  X(ByColour<bool>, wrong_colour_bishop, "ByColour<bool>", "The side's bishops all stand on the colour none of its pawns promotes on, every one of those pawns being a rook pawn.") \
  X(Option<DrawishMaterial>, drawish_material, "Option<DrawishMaterial>", "The drawn configuration the material is, if it is one of the three.")

// Copies of five sets from the attacks and threats groups, kept together for reading. map_facts
// builds the record with a brace list in exactly this order: controlled, by_pawns, hanging and
// pinned from attacks, then threatened from threats. Reordering or adding fields here must change
// that brace list in step. Otherwise values land in the wrong fields or are left at their
// defaults.
#define VARO_FACTS_MAPS(X) \
  X(ByColour<SquareSet>, controlled, "ByColour<SquareSet>", "Every square the side attacks.") \
  X(ByColour<SquareSet>, by_pawns, "ByColour<SquareSet>", "The squares the side's pawns attack.") \
  X(ByColour<SquareSet>, hanging, "ByColour<SquareSet>", "The side's units the enemy attacks and their own side does not defend.") \
  X(ByColour<SquareSet>, pinned, "ByColour<SquareSet>", "The side's units under an absolute pin.") \
  X(ByColour<SquareSet>, threatened, "ByColour<SquareSet>", "The side's units the enemy wins material by taking.")

// Facts about a single move, kept apart from the fourteen position groups. VARO_FACT_GROUPS does
// not list it, so the position records and their layout do not include these fields. mover is a
// plain Role because every move has one, while victim and promotion are Options that are absent on
// non-captures and non-promotions. The delta fields are signed i32 differences, after the move
// less before. For example, enemy_hanging_delta is −1 when the move leaves one fewer enemy unit
// hanging.
#define VARO_MOVE_FACTS(X) \
  X(Option<Role>, victim, "Option<Role>", "The role captured, the pawn for an en-passant capture.") \
  X(Role, mover, "Role", "The role that moves.") \
  X(Option<Role>, promotion, "Option<Role>", "The role a promoting pawn becomes.") \
  X(bool, gives_check, "bool", "The move gives check.") \
  X(bool, gives_safe_check, "bool", "The move gives check and its destination is safe.") \
  X(bool, is_safe, "bool", "The destination is a safe destination.") \
  X(bool, captures_hanging, "bool", "The move captures a hanging unit.") \
  X(bool, escapes_attack, "bool", "The origin is attacked by the enemy and the destination is safe.") \
  X(bool, to_attacked_by_pawn, "bool", "The destination is attacked by an enemy pawn.") \
  X(bool, is_castling, "bool", "The move is a castling.") \
  X(bool, is_en_passant, "bool", "The move is an en-passant capture.") \
  X(i32, see, "i32", "The static exchange evaluation of the move, signed.") \
  X(i32, threat_created_max, "i32", "The largest static exchange evaluation of one of the enemy's units after the move; 0 when the move threatens nothing.") \
  X(bool, moves_attacked_unit, "bool", "The origin is attacked by the enemy.") \
  X(bool, blocks_check, "bool", "The destination interposes on the ray of the one unit giving check.") \
  X(bool, advances_passer, "bool", "The moved unit is a passed pawn.") \
  X(bool, creates_passer, "bool", "The mover has more passers after the move than before.") \
  X(bool, creates_isolated, "bool", "The mover has more isolated pawns after the move than before.") \
  X(bool, creates_doubled, "bool", "The mover has more doubled pawns after the move than before.") \
  X(bool, creates_backward, "bool", "The mover has more backward pawns after the move than before.") \
  X(bool, opens_file_at_enemy_king, "bool", "One of the enemy king's shield files carried a pawn of the mover's and carries none after.") \
  X(i32, enemy_king_attackers_delta, "i32", "Change in the number of the mover's units attacking the enemy king ring.") \
  X(i32, mover_king_attackers_delta, "i32", "Change in the number of the enemy's units attacking the mover's king ring.") \
  X(i32, mover_hanging_delta, "i32", "Change in the number of the mover's hanging units.") \
  X(i32, enemy_hanging_delta, "i32", "Change in the number of the enemy's hanging units.") \
  X(bool, leaves_unit_hanging, "bool", "A square carries a hanging unit of the mover's worth 3 or more after the move and carried none before.") \
  X(bool, gives_discovered_attack, "bool", "A slider of the mover's that the move leaves standing gains an attack on an enemy unit worth 3 or more.")

// The fourteen groups in record order: X(record type, group key, field list, "meaning").
#define VARO_FACT_GROUPS(X) \
  X(PlacementFacts, placement, VARO_FACTS_PLACEMENT, "Where the units stand.") \
  X(StateFacts, state, VARO_FACTS_STATE, "Check, castling rights and the en-passant square.") \
  X(HistoryFacts, history, VARO_FACTS_HISTORY, "What the plies before this position say: the clock, repetition, and how forcing the recent play was. Everything but the halfmove clock, which the position itself carries, is zero unless `known` is true.") \
  X(MaterialFacts, material, VARO_FACTS_MATERIAL, "Material and phase.") \
  X(PawnFacts, pawns, VARO_FACTS_PAWNS, "Pawn structure.") \
  X(PieceFacts, pieces, VARO_FACTS_PIECES, "Bishops, rooks, knights and queens.") \
  X(KingFacts, king, VARO_FACTS_KING, "King safety and shelter.") \
  X(MobilityFacts, mobility, VARO_FACTS_MOBILITY, "Mobility and space.") \
  X(AttackFacts, attacks, VARO_FACTS_ATTACKS, "The attack maps and what they say about the units standing on the board.") \
  X(ExchangeFacts, exchange, VARO_FACTS_EXCHANGE, "Each side's captures, judged by the exchange they start. The values for the side not to move are read after a null move; when the side to move is in check that move does not exist and they are zero.") \
  X(ThreatFacts, threats, VARO_FACTS_THREATS, "What each side stands to lose, and the slider geometry behind it. Every set is read on the units it is about, and holds no king, except that a king can be an overloaded defender.") \
  X(TacticsFacts, tactics, VARO_FACTS_TACTICS, "Each side's one-ply tactical options. The values for the side not to move are read after a null move; when the side to move is in check that move does not exist and they are zero, which `available` reports.") \
  X(EndgameFacts, endgame, VARO_FACTS_ENDGAME, "Where the kings stand, how the pawn race runs, and which drawn configuration the material is.") \
  X(MapFacts, maps, VARO_FACTS_MAPS, "The square sets a reader most often wants side by side: what each side attacks, and what of it stands hanging, pinned or threatened. Every one of them is also a field of the `attacks` or the `threats` group; this group is where they are read together.")
