"""Checks of many files: check_many in this process, on the local process
pool and on a caller's executor, with the files' own results, failures as
items, a bounded number of files in flight, and certificates."""
import concurrent.futures
import concurrent.futures.process
import pathlib

import pytest

import borelith
from borelith._many import LOCAL_BATCH_BYTES, SMALL_WORK_BYTES, SMALL_WORK_CALLS
from conftest import AGS3, ONE_ERROR, SAMPLE


@pytest.fixture
def archive(tmp_path):
    files = {
        "a/one.ags": SAMPLE,
        "a/two.AGS": ONE_ERROR,
        "a/notes.txt": b"not a delivery",
        "a/deep/old.ags": AGS3,
        "a/deep/three.ags": SAMPLE,
        "z.ags": SAMPLE,
    }
    for name, data in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return tmp_path


def names(paths, root):
    return [pathlib.Path(p).relative_to(root).as_posix() for p in paths]


def test_folders_stand_for_their_ags_files_in_name_order(archive):
    found = borelith.ags_files([archive / "a", archive / "z.ags", archive / "missing.ags"])
    assert names(found, archive) == ["a/one.ags", "a/two.AGS", "a/deep/old.ags", "a/deep/three.ags", "z.ags",
                                     "missing.ags"]


# Ways to run check_many: in this process, asked to (one job) or as a few
# small files are, on the local pool, and on another executor.
HOW = {"this process": {"jobs": 1}, "few files, two jobs": {"jobs": 2}, "process pool": {"jobs": 2},
       "thread pool": {"executor": concurrent.futures.ThreadPoolExecutor(2)}}


@pytest.fixture(params=HOW)
def how(request):
    if request.param == "process pool":
        request.getfixturevalue("to_the_pool")
    return HOW[request.param]


def test_each_file_gets_the_result_its_own_check_gives(archive, how):
    options = how
    run = borelith.check_many([archive / "a"], warnings=True, ordered=True, **options)
    items = list(run)
    assert names((i.path for i in items), archive) == ["a/one.ags", "a/two.AGS", "a/deep/old.ags",
                                                       "a/deep/three.ags"]
    for item in items:
        if item.path.endswith("old.ags"):
            assert item.result is None
            assert (item.error.error_kind, item.exit_code) == ("unsupported_edition", 4)
        else:
            assert item.result.raw == borelith.check(item.path, warnings=True).raw
            assert item.size == pathlib.Path(item.path).stat().st_size
    s = run.summary
    assert (s.files, s.valid, s.invalid, s.failed, s.errors, s.exit_code) == (4, 2, 1, 1, 1, 4)
    assert s.bytes == 2 * len(SAMPLE) + len(ONE_ERROR)


def test_results_come_as_they_complete_with_a_bounded_number_in_flight(archive):
    pulled = 0

    def paths():
        nonlocal pulled
        for _ in range(40):
            pulled += 1
            yield archive / "z.ags"

    run = borelith.check_many(paths(), executor=concurrent.futures.ThreadPoolExecutor(2), window=3)
    seen = 0
    for item in run:
        seen += 1
        assert item.valid
        assert pulled - seen < 3  # the window holds this one and at most two others
    assert (seen, run.summary.valid) == (40, 40)


def test_large_files_on_the_local_pool_are_as_few_in_flight_as_full_tasks_would_be(tmp_path):
    # Each file is large enough to travel alone: the default window, sized
    # for tasks of many small files, still holds 4 tasks a process, so that
    # an ordered run behind a slow file keeps no more results than that.
    big = tmp_path / "big.ags"
    big.write_bytes(b"\n" * LOCAL_BATCH_BYTES)
    pulled = 0

    def paths():
        nonlocal pulled
        for _ in range(40):
            pulled += 1
            yield big

    seen = 0
    for _ in borelith.check_many(paths(), jobs=2, ordered=True):
        seen += 1
        assert pulled - seen < 4 * 2


def test_leaving_early_stops_the_run(archive, to_the_pool):
    run = borelith.check_many([archive / "z.ags"] * 50, jobs=2, window=4)
    it = iter(run)
    assert next(it).valid
    it.close()
    assert run.summary.files == 1


def test_paths_that_fail_midway_still_give_the_files_already_sent(archive, how):
    options = how
    def paths():
        yield from [archive / "z.ags"] * 3
        raise OSError("the listing broke")

    run = borelith.check_many(paths(), **options)
    seen = []
    with pytest.raises(OSError, match="the listing broke"):
        for item in run:
            seen.append(item)
    assert [i.valid for i in seen] == [True] * 3 and run.summary.files == 3


@pytest.mark.parametrize("files, size, started", [
    (10, len(SAMPLE), False),
    (SMALL_WORK_CALLS, len(SAMPLE), False),
    (SMALL_WORK_CALLS + 1, len(SAMPLE), True),
    (1, SMALL_WORK_BYTES, False),
    (2, SMALL_WORK_BYTES // 2 + 1, True),
], ids=["ten files", "as many files as are done here", "one more", "as many bytes", "one byte more"])
def test_a_pool_starts_only_for_more_work_than_its_start_costs(tmp_path, monkeypatch, files, size, started):
    import subprocess

    processes = []

    class Counted(subprocess.Popen):
        def __init__(self, *args, **kwargs):
            processes.append(args)
            super().__init__(*args, **kwargs)

    monkeypatch.setattr(subprocess, "Popen", Counted)
    # The sample, or files of that many bytes that the check refuses.
    data = SAMPLE if size == len(SAMPLE) else b"\n" * size
    for i in range(files):
        (tmp_path / f"{i:03d}.ags").write_bytes(data)
    run = borelith.check_many([tmp_path], jobs=2)
    assert sum(item.exit_code == (0 if data is SAMPLE else 4) for item in run) == files
    assert bool(processes) == started


class _CrashOnInvalid(concurrent.futures.Executor):
    """Runs calls at once, except that the call for an invalid file dies
    as a killed worker would."""

    def submit(self, fn, /, *args, **kwargs):
        future = concurrent.futures.Future()
        if ".AGS'" in repr(args):
            future.set_exception(concurrent.futures.process.BrokenProcessPool("killed"))
        else:
            future.set_result(fn(*args, **kwargs))
        return future


def test_a_dead_worker_is_one_failed_file_not_an_exception(archive):
    run = borelith.check_many([archive / "a"], executor=_CrashOnInvalid())
    failed = [i for i in run if i.error is not None and i.error.error_kind == "worker_failed"]
    assert names((i.path for i in failed), archive) == ["a/two.AGS"]
    assert failed[0].exit_code == 70 and "stopped abruptly" in str(failed[0].error)
    assert run.summary.exit_code == 70


@pytest.mark.parametrize("certificates", [False, True])
def test_a_path_no_file_can_have_is_an_item_that_says_so(how, certificates):
    # As check says of it: neither an exception nor a worker's failure.
    [item] = borelith.check_many(["a\0b.ags"], certificates=certificates, **how)
    assert (item.exit_code, str(item.error)) == (3, r"a\0b.ags: path contains a NUL byte")


@pytest.mark.parametrize("jobs", [1, 2])
def test_an_export_lists_a_path_no_file_can_have_as_not_read(tmp_path, jobs):
    pytest.importorskip("pyarrow")
    items = []
    result = borelith.export(["a\0b.ags"], tmp_path / "out", jobs=jobs, on_delivery=items.append)
    assert (result.failed, result.exit_code, [str(i.error) for i in items]) == (
        1, 3, [r"a\0b.ags: path contains a NUL byte"])


def test_options_the_engine_refuses_fail_before_any_file_is_read():
    def untouched():
        raise AssertionError("paths were read")
        yield

    with pytest.raises(borelith.DictionaryError, match="unknown edition"):
        borelith.check_many(untouched(), edition="5.0")
    with pytest.raises(borelith.ArgumentError, match="unknown encoding"):
        borelith.check_many(untouched(), encoding="no-such-encoding")


def test_certificates_answer_unchanged_files_and_follow_changes(tmp_path):
    site, dirty = tmp_path / "site.ags", tmp_path / "dirty.ags"
    site.write_bytes(SAMPLE)
    dirty.write_bytes(ONE_ERROR)

    def run():
        items = {pathlib.Path(i.path).name: i for i in borelith.check_many([tmp_path], jobs=1, certificates=True)}
        return items["site.ags"], items["dirty.ags"]

    first, bad = run()
    assert first.certificate == "written" and not first.result.certified
    assert bad.certificate is None and not (tmp_path / "dirty.ags.idx").exists()
    cert = borelith.Certificate.read(tmp_path / "site.ags.idx")
    assert cert.is_fresh_for(site)

    again, _ = run()
    assert again.certificate == "answered" and again.result.certified

    site.write_bytes(SAMPLE.replace(b"28.77", b"28.78"))
    changed, _ = run()
    assert changed.certificate == "written" and changed.result.revalidate_reason == "content_changed"
    assert borelith.Certificate.read(tmp_path / "site.ags.idx").sha256 != cert.sha256

    (tmp_path / "site.ags.idx").write_text("not a certificate")
    damaged, _ = run()
    assert damaged.certificate == "written"
