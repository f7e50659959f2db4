"""The binary with pipes for its standard streams."""

import os
import subprocess
import tempfile

from .console import Console
from .program import COMMAND, plain_env


class Piped(Console):
    """The binary with pipes for its standard streams, driven line by line.
    Prompts and the final line reach the pipe as soon as they are printed;
    match lines may be gathered until then. `command` runs another binary
    (the benchmarks time more than one)."""

    def __init__(self, env=None, preexec=None, command=None):
        super().__init__()
        # A file, not a pipe: nobody reads it while the program runs.
        self._errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(command or COMMAND, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
                                     stderr=self._errors, preexec_fn=preexec,
                                     env=env if env is not None else plain_env())
        self.fd = self.proc.stdout.fileno()

    def errors(self):
        """What the program has written to standard error so far."""
        self._errors.seek(0)
        return self._errors.read().decode("utf-8", "replace")

    def send(self, text):
        """Writes `text` to standard input in one write."""
        data = text.encode() if isinstance(text, str) else text
        try:
            written = os.write(self.proc.stdin.fileno(), data)
        except BrokenPipeError:
            raise AssertionError("the program no longer reads its input; output so far:\n"
                                 + self.text()[-2000:]) from None
        assert written == len(data), (written, len(data))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self._errors.close()
