import os

import pytest

import _borelith_native as native


@pytest.fixture
def hooks():
    """The module, when it was built with its test-only functions."""
    if not hasattr(native, "_test_args"):
        if os.environ.get("BORELITH_REQUIRE_TEST_HOOKS"):
            pytest.fail("the module was built without its test hooks (BORELITH_PY_TEST_HOOKS=OFF)")
        pytest.skip("the module was built without its test hooks")
    return native
