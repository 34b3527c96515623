"""The transport functions: zstd packing and age passphrase envelopes of
byte strings and files, with the zstd command-line tool as a real peer."""
import os
import shutil
import subprocess

import pytest

import _borelith_native as native

EXIT6 = "borelith error (exit 6): schema error: "
FAST = 1  # a cheap scrypt work factor where the factor itself is not under test


def note(param):
    return [f"while processing '{param}'"]


def sample(size):
    return bytes((i * 7 + i // 251) % 256 for i in range(size))


@pytest.fixture
def zstd_tool():
    path = shutil.which("zstd")
    if path is None:
        pytest.skip("the zstd command-line tool is not installed")
    return path


# ---- byte strings -----------------------------------------------------------

@pytest.mark.parametrize("size", [0, 1, 8191, 8192, 8193, 32769, 300000])
def test_pack_bytes_round_trip(size):
    data = sample(size)
    frame = native.transport_pack_bytes(data)
    assert frame[:4] == b"\x28\xb5\x2f\xfd"
    assert frame == native.transport_pack_bytes(data, 9) == native.transport_pack_bytes(data, level=9)
    assert native.transport_unpack_bytes(frame) == data
    assert native.transport_unpack_bytes(frame + native.transport_pack_bytes(b"tail", 1)) == data + b"tail"


def test_our_frames_decompress_with_the_zstd_tool_and_its_frames_with_ours(zstd_tool, tmp_path):
    data = sample(100000)
    ours = tmp_path / "ours.zst"
    ours.write_bytes(native.transport_pack_bytes(data, 3))
    out = subprocess.run([zstd_tool, "-d", "-c", str(ours)], capture_output=True, check=True)
    assert out.stdout == data

    plain = tmp_path / "plain.bin"
    plain.write_bytes(data)
    for flags in (["-1"], ["-19", "--check"], ["-3", "--no-check", "--no-content-size"]):
        theirs = subprocess.run([zstd_tool, "-c", "-q", *flags, str(plain)], capture_output=True, check=True).stdout
        assert native.transport_unpack_bytes(theirs) == data


@pytest.mark.parametrize("data, text", [
    (b"", "zstd decode: incomplete frame"),
    (native.transport_pack_bytes(b"hello world")[:-1], "zstd decode: incomplete frame"),
    (b'"GROUP","PROJ"\r\n', "zstd decode: Unknown frame descriptor"),
])
def test_unpack_bytes_failures(data, text):
    with pytest.raises(RuntimeError) as e:
        native.transport_unpack_bytes(data)
    assert e.value.args == (EXIT6 + text,)


def test_lock_bytes_round_trip_with_fresh_envelopes():
    data = sample(5000)

    class Blob(bytes):
        pass

    first = native.transport_lock_bytes(Blob(data), "pässwörd", 9, FAST)
    second = native.transport_lock_bytes(data, "pässwörd", log_n=FAST)
    assert first.startswith(b"age-encryption.org/v1\n-> scrypt ")
    assert first != second
    assert native.transport_unlock_bytes(first, "pässwörd") == data
    assert native.transport_unlock_bytes(second, password="pässwörd") == data
    assert native.transport_unlock_bytes(native.transport_lock_bytes(b"", "", log_n=FAST), "") == b""


def test_lock_bytes_default_work_factor_is_18():
    envelope = native.transport_lock_bytes(b"x", "pw", log_n=None)
    stanza = envelope.split(b"\n")[1].split()
    assert stanza[:2] == [b"->", b"scrypt"] and stanza[3] == b"18"
    assert native.transport_unlock_bytes(envelope, "pw") == b"x"


@pytest.mark.parametrize("log_n, text", [
    (0, "age work_factor: scrypt log_n must be 1..=20, got 0"),
    (21, "age work_factor: scrypt log_n must be 1..=20, got 21"),
    (255, "age work_factor: scrypt log_n must be 1..=20, got 255"),
])
def test_lock_bytes_work_factor_outside_1_to_20(log_n, text):
    with pytest.raises(RuntimeError) as e:
        native.transport_lock_bytes(b"data", "pw", log_n=log_n)
    assert e.value.args == (EXIT6 + text,)


def test_unlock_bytes_failures_never_show_the_passphrase():
    envelope = native.transport_lock_bytes(sample(2000), "right horse", log_n=FAST)
    cases = [
        (envelope, "wrong horse", "age decrypt (wrong password?): Decryption failed"),
        (envelope[:-20], "right horse", "age read: "),
        (envelope[:40], "right horse", "age open: "),
        (native.transport_pack_bytes(b"x"), "right horse", "age open: "),
    ]
    for data, password, text in cases:
        with pytest.raises(RuntimeError) as e:
            native.transport_unlock_bytes(data, password)
        message = e.value.args[0]
        assert message.startswith(EXIT6 + text), message
        assert "horse" not in message


@pytest.mark.parametrize("call, exc, param, message", [
    (lambda: native.transport_pack_bytes(bytearray(b"x")), TypeError, "data",
     "'bytearray' object is not an instance of 'bytes'"),
    (lambda: native.transport_unpack_bytes(memoryview(b"x")), TypeError, "data",
     "'memoryview' object is not an instance of 'bytes'"),
    (lambda: native.transport_unpack_bytes(None), TypeError, "data", "'None' is not an instance of 'bytes'"),
    (lambda: native.transport_pack_bytes(b"x", None), TypeError, "level", None),
    (lambda: native.transport_pack_bytes(b"x", "9"), TypeError, "level", None),
    (lambda: native.transport_pack_bytes(b"x", 2**31), OverflowError, "level", None),
    (lambda: native.transport_lock_bytes(b"x", None), TypeError, "password", "'None' is not an instance of 'str'"),
    (lambda: native.transport_lock_bytes(b"x", b"pw"), TypeError, "password",
     "'bytes' object is not an instance of 'str'"),
    (lambda: native.transport_lock_bytes(b"x", "pw", log_n=256), OverflowError, "log_n",
     "number too large to fit in target type"),
    (lambda: native.transport_lock_bytes(b"x", "pw", log_n=-1), OverflowError, "log_n",
     "number too small to fit in target type"),
    (lambda: native.transport_lock_bytes(b"x", "pw", log_n=2**40), OverflowError, "log_n", None),
    (lambda: native.transport_lock_bytes(b"x", "pw", log_n=1.5), TypeError, "log_n", None),
    (lambda: native.transport_unlock_bytes(b"x", "\ud800"), UnicodeEncodeError, "password", None),
])
def test_conversion_failures(call, exc, param, message):
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc
    assert e.value.__notes__ == note(param)
    if message is not None:
        assert str(e.value) == message


def test_integer_arguments_accept_index_objects():
    class Level:
        def __index__(self):
            return 3

    assert native.transport_pack_bytes(b"abc", Level()) == native.transport_pack_bytes(b"abc", 3)
    envelope = native.transport_lock_bytes(b"abc", "pw", True, True)  # bools are integers: level 1, log_n 1
    assert envelope.split(b"\n")[1].split()[3] == b"1"


# ---- files ----------------------------------------------------------------

def test_pack_and_unpack_files(tmp_path, zstd_tool):
    src = tmp_path / "site.ags"
    src.write_bytes(sample(50000))
    packed = tmp_path / "site.ags.zst"
    stats = native.transport_pack(str(src), str(packed))
    assert list(stats) == ["bytes", "ratio", "elapsed_s"]
    assert stats["bytes"] == packed.stat().st_size
    assert stats["ratio"] == pytest.approx(stats["bytes"] / 50000)
    assert stats["elapsed_s"] >= 0.0
    assert packed.read_bytes() == native.transport_pack_bytes(src.read_bytes())
    assert subprocess.run([zstd_tool, "-d", "-c", str(packed)], capture_output=True, check=True).stdout == \
        src.read_bytes()

    restored = tmp_path / "restored.ags"
    restored.write_bytes(b"old content, longer than nothing")
    stats = native.transport_unpack(str(packed), dest=str(restored))
    assert list(stats) == ["bytes", "elapsed_s"] and stats["bytes"] == 50000
    assert restored.read_bytes() == src.read_bytes()


def test_pack_empty_file_reports_ratio_against_one_byte(tmp_path):
    src = tmp_path / "empty"
    src.write_bytes(b"")
    stats = native.transport_pack(str(src), str(tmp_path / "empty.zst"), 9)
    assert stats["bytes"] > 0 and stats["ratio"] == float(stats["bytes"])


def test_lock_and_unlock_files(tmp_path):
    path, sealed, back = tmp_path / "doc.bin", tmp_path / "doc.age", tmp_path / "back.bin"
    data = sample(4000)
    path.write_bytes(data)
    stats = native.transport_lock(str(path), str(sealed), "pw", log_n=FAST)
    assert list(stats) == ["bytes", "ratio", "elapsed_s"] and stats["bytes"] == sealed.stat().st_size
    assert sealed.read_bytes().startswith(b"age-encryption.org/v1\n")
    stats = native.transport_unlock(str(sealed), str(back), "pw")
    assert list(stats) == ["bytes", "elapsed_s"] and back.read_bytes() == data


def test_a_destination_that_is_the_source_is_refused(tmp_path):
    # However the destination names the source (the same path, a symbolic
    # or a hard link), nothing is written and the source stays as it was.
    path = tmp_path / "doc.bin"
    path.write_bytes(native.transport_lock_bytes(b"data", "pw", log_n=FAST))
    before = path.read_bytes()
    os.symlink(path, tmp_path / "link")
    os.link(path, tmp_path / "hard")
    for dest in (path, tmp_path / "link", tmp_path / "hard", tmp_path / "." / "doc.bin"):
        for call in (lambda: native.transport_pack(str(path), str(dest)),
                     lambda: native.transport_unpack(str(path), str(dest)),
                     lambda: native.transport_lock(str(path), str(dest), "pw", log_n=FAST),
                     lambda: native.transport_unlock(str(path), str(dest), "pw")):
            with pytest.raises(RuntimeError) as e:
                call()
            assert e.value.args == (f"borelith error (exit 5): destination {dest} is the same file as source "
                                    f"{path}; nothing was written",)
    assert path.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["doc.bin", "hard", "link"]


def test_missing_source_is_exit_3_and_creates_nothing(tmp_path):
    src = str(tmp_path / "nope" / ".." / "missing.ags")
    dest = tmp_path / "out"
    calls = [
        lambda: native.transport_pack(src, str(dest)),
        lambda: native.transport_unpack(src, str(dest)),
        lambda: native.transport_lock(src, str(dest), "pw", log_n=0),  # the missing file is found first
        lambda: native.transport_unlock(src, str(dest), "pw"),
    ]
    for call in calls:
        with pytest.raises(RuntimeError) as e:
            call()
        assert e.value.args == (f"borelith error (exit 3): file not found: {src}",)
    assert not dest.exists()


def test_file_failures_leave_the_destination_untouched(tmp_path):
    dest = tmp_path / "dest"
    dest.write_bytes(b"keep me")
    not_zstd = tmp_path / "plain.txt"
    not_zstd.write_bytes(b"not a frame")
    envelope = tmp_path / "sealed.age"
    envelope.write_bytes(native.transport_lock_bytes(b"secret", "pw", log_n=FAST))
    cases = [
        (lambda: native.transport_unpack(str(not_zstd), str(dest)), "zstd decode: Unknown frame descriptor"),
        (lambda: native.transport_unlock(str(envelope), str(dest), "wrong"),
         "age decrypt (wrong password?): Decryption failed"),
        (lambda: native.transport_lock(str(not_zstd), str(dest), "pw", 9, 21),
         "age work_factor: scrypt log_n must be 1..=20, got 21"),
        (lambda: native.transport_pack(str(tmp_path), str(dest)), "read: "),  # a folder is no file
    ]
    for call, text in cases:
        with pytest.raises(RuntimeError) as e:
            call()
        assert e.value.args[0].startswith(EXIT6 + text), e.value.args[0]
    assert dest.read_bytes() == b"keep me"
    assert sorted(os.listdir(tmp_path)) == ["dest", "plain.txt", "sealed.age"]


def test_unpack_keeps_what_the_destination_is(tmp_path):
    data = sample(300000)
    packed = tmp_path / "data.zst"
    packed.write_bytes(native.transport_pack_bytes(data))
    (tmp_path / "real").mkdir()
    (tmp_path / "real" / "out.bin").write_bytes(b"old")
    os.symlink("real/out.bin", tmp_path / "link")
    assert native.transport_unpack(str(packed), str(tmp_path / "link"))["bytes"] == len(data)
    assert (tmp_path / "link").is_symlink() and (tmp_path / "real" / "out.bin").read_bytes() == data

    private = tmp_path / "private.bin"
    private.write_bytes(b"old")
    private.chmod(0o600)
    native.transport_unpack(str(packed), str(private))
    assert private.stat().st_mode & 0o7777 == 0o600 and private.read_bytes() == data

    os.mkfifo(tmp_path / "pipe")
    (tmp_path / "folder").mkdir()
    for name, what in (("pipe", "a FIFO"), ("folder", "a folder")):
        with pytest.raises(RuntimeError) as e:
            native.transport_unpack(str(packed), str(tmp_path / name))
        assert e.value.args[0].startswith(f"{EXIT6}write: cannot replace {tmp_path / name}: it is {what}, "), \
            e.value.args[0]
    assert sorted(os.listdir(tmp_path)) == ["data.zst", "folder", "link", "pipe", "private.bin", "real"]
    assert os.listdir(tmp_path / "folder") == [] and os.listdir(tmp_path / "real") == ["out.bin"]


def test_write_failure_is_exit_6(tmp_path):
    src = tmp_path / "src"
    src.write_bytes(b"x")
    with pytest.raises(RuntimeError) as e:
        native.transport_pack(str(src), str(tmp_path / "missing" / "out"))
    assert e.value.args[0].startswith(EXIT6 + "write: No such file or directory")


@pytest.mark.parametrize("call, param", [
    (lambda: native.transport_pack(None, "out"), "src"),
    (lambda: native.transport_unpack("in", 5), "dest"),
    (lambda: native.transport_lock("in", "out", None), "password"),
    (lambda: native.transport_lock("in", "out", "pw", None), "level"),
    (lambda: native.transport_unlock("in", "out", 1), "password"),
])
def test_file_function_conversion_failures(call, param):
    with pytest.raises(TypeError) as e:
        call()
    assert e.value.__notes__ == note(param)


def test_argument_collection():
    with pytest.raises(TypeError, match=r"transport_unlock\(\) missing 1 required positional argument: 'password'"):
        native.transport_unlock("a", "b")
    with pytest.raises(TypeError, match=r"transport_pack_bytes\(\) got an unexpected keyword argument 'lvl'"):
        native.transport_pack_bytes(b"", lvl=1)
