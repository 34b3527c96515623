from importlib.metadata import version

import _borelith_native

import borelith


def test_package_wheel_and_engine_share_one_version():
    assert borelith.__version__ == version("borelith") == _borelith_native.engine_version()
