"""The Dask recipe: PGN files as bags of games, summary records and counts, read range by
range in worker processes, equal to reading the files in order here."""

import gzip
import pickle
import subprocess
import sys

import pytest

import varo.dask
from varo.pgn import PgnError, PgnGame, pgn_count, pgn_read, pgn_read_string

from conftest import DATA, oracle_missing
from test_pgn_streams import BAD_GAMES

COLLECTIONS = sorted((DATA / "pgn").glob("*.pgn"))
# Small parts, so that every file is cut into many partitions.
PART_BYTES = 20000


# The recipe on a LocalCluster of two worker processes, run in a child process of its own so
# that the cluster's threads and processes end with it: prints the pickled results.
CLUSTER_RUN = """
import pickle, sys
from distributed import Client, LocalCluster
import varo.dask

files, part_bytes = pickle.loads(bytes.fromhex(sys.argv[1]))
with LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None) as cluster:
    with Client(cluster):
        counts = varo.dask.counts(files, part_bytes=part_bytes)
        out = {
            "partitions": counts.npartitions,
            "count": counts.sum().compute(),
            "summaries": varo.dask.summaries(files, part_bytes=part_bytes).compute(),
            "games": varo.dask.games(files[1:], part_bytes=part_bytes).compute(),
        }
sys.stdout.buffer.write(pickle.dumps(out))
"""


@pytest.fixture(scope="module")
def on_cluster(tmp_path_factory):
    """What the recipe gives on a cluster for `files`, cut into small parts."""
    try:
        import distributed  # noqa: F401
    except ImportError:
        oracle_missing("dask[distributed]")
    folder = tmp_path_factory.mktemp("dask")
    bad = folder / "bad.pgn"
    bad.write_bytes(BAD_GAMES * 30)
    packed = folder / "packed.pgn.gz"  # one partition, read whole
    packed.write_bytes(gzip.compress(COLLECTIONS[0].read_bytes() + BAD_GAMES * 3))
    paths = [*COLLECTIONS, bad, packed]
    argument = pickle.dumps(([str(p) for p in paths], PART_BYTES)).hex()
    done = subprocess.run([sys.executable, "-c", CLUSTER_RUN, argument], capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode()[-3000:]
    return paths, pickle.loads(done.stdout)


@pytest.fixture
def files(tmp_path):
    """The test collections and a file of bad games, whose errors must keep their lines."""
    bad = tmp_path / "bad.pgn"
    bad.write_bytes(BAD_GAMES * 30)
    return [*COLLECTIONS, bad]


def summaries_in_order(paths) -> list:
    """The records of the games of `paths`, read in order on this process."""
    out = []
    for path in paths:
        reader = pgn_read(path)
        while True:
            try:
                game = next(reader)
            except StopIteration:
                break
            except PgnError as e:
                out.append({"path": str(path), "tags": None, "plies": None, "result": None,
                            "error": {"message": str(e), "line": e.line, "column": e.column}})
            else:
                out.append(varo.dask.summary(game, str(path)))
    return out


def test_counts_on_a_cluster_add_up_to_the_files_counts(on_cluster):
    files, got = on_cluster
    assert got["partitions"] > len(files)
    assert got["count"] == sum(pgn_count(p) for p in files)


def test_summaries_on_a_cluster_are_the_records_read_in_order(on_cluster):
    files, got = on_cluster
    assert got["summaries"] == summaries_in_order(files)
    assert any(r["error"] for r in got["summaries"])


def test_games_on_a_cluster_are_the_games_read_in_order(on_cluster):
    files, got = on_cluster
    assert got["games"] == [g for p in files[1:] for g in pgn_read(p, skip_errors=True)]


def test_pieces_cover_each_file_with_absolute_first_lines(files):
    pieces = varo.dask.pieces(files, part_bytes=PART_BYTES)
    for path in files:
        mine = [p for p in pieces if p[0] == str(path)]
        data = path.read_bytes()
        assert mine[0][1] == 0 and mine[-1][2] == len(data)
        assert all(a[2] == b[1] for a, b in zip(mine, mine[1:]))
        assert all(line == data[:begin].count(b"\n") + 1 for _, begin, _, line in mine)
    with pytest.raises(ValueError, match="part_bytes"):
        varo.dask.pieces(files, part_bytes=0)
    with pytest.raises(TypeError, match="part_bytes must be an int, not float"):
        varo.dask.pieces(files, part_bytes=1.5)


def test_a_compressed_file_is_one_piece_and_one_path_is_a_list_of_one(tmp_path):
    packed = tmp_path / "games.PGN.ZST"
    packed.write_bytes(b"")  # never opened for its pieces: only its name and size count
    assert varo.dask.pieces([packed], part_bytes=1) == [(str(packed), 0, varo.dask.WHOLE_FILE, 1)]
    assert varo.dask.pieces(COLLECTIONS[0], part_bytes=PART_BYTES) == varo.dask.pieces([COLLECTIONS[0]], part_bytes=PART_BYTES)
    with pytest.raises(FileNotFoundError):
        varo.dask.pieces([tmp_path / "missing.pgn.gz"])


# Counts the games of a file through a bag on this process's scheduler: prints the count
# and how far the peak memory rose meanwhile, in kB.
COUNT_RUN = """
import resource, sys
import varo.dask

bag = varo.dask.games([sys.argv[1]])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
n = bag.count().compute(scheduler="sync")
print(n, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


def test_a_whole_compressed_file_is_counted_a_game_at_a_time(tmp_path):
    try:
        import dask.bag  # noqa: F401
    except ImportError:
        oracle_missing("dask")
    packed = tmp_path / "many.pgn.gz"
    packed.write_bytes(gzip.compress(COLLECTIONS[0].read_bytes() * 60, 1))
    done = subprocess.run([sys.executable, "-c", COUNT_RUN, str(packed)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    games, grown_kb = map(int, done.stdout.split())
    assert games == pgn_count(COLLECTIONS[0]) * 60
    # Its 36,000 games held at once take about 150 MB; one at a time, the same 25 MB as
    # half as many.
    assert grown_kb < 50_000


@pytest.mark.parametrize("path", COLLECTIONS, ids=lambda p: p.name)
def test_games_pickle_to_equal_games(path):
    games = list(pgn_read(path))
    assert pickle.loads(pickle.dumps(games)) == games


@pytest.mark.parametrize(
    "text",
    [
        '[Event "x"]\n\n1. e4 {after} (1. d4 $1 {inside}) 1... e5 2. Nf3 *\n',
        '[Variant "Chess960"]\n[FEN "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"]\n\n1. g3 *\n',
        '[Event "tags only"]\n\n*\n',
    ],
)
def test_unusual_games_pickle_to_equal_games(text):
    game = next(pgn_read_string(text))
    assert pickle.loads(pickle.dumps(game)) == game


def test_a_new_game_pickles():
    game = PgnGame()
    assert pickle.loads(pickle.dumps(game)) == game


def test_without_dask_the_recipe_names_the_extra(monkeypatch, files):
    monkeypatch.setitem(sys.modules, "dask", None)
    monkeypatch.setitem(sys.modules, "dask.bag", None)
    with pytest.raises(ImportError, match=r"pip install varo\[dask\]"):
        varo.dask.counts(files)
