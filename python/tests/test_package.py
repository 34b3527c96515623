import _borelith_native

import borelith


def test_package_sits_beside_the_native_module():
    assert borelith.__doc__
    assert _borelith_native.engine_version()
