"""``python -m borelith``: the ``bor`` command line."""
from borelith.cli import main

if __name__ == "__main__":
    main()
