function assert_mex_error (f, module, text, nout)
  % assert_mex_error (f, module, text): calling f () must fail with the
  % module's message TEXT, which Octave shows as [module ': ' text].
  % assert_mex_error (f, module, text, nout): f is called asking for NOUT
  % outputs (default 0), for modules whose checks count their outputs.
  if (nargin < 4)
    nout = 0;
  end
  expected = [module ': ' text];
  outputs = cell (1, nout);
  try
    [outputs{:}] = f ();
  catch err
    if (! strcmp (err.message, expected))
      error ("assert_mex_error: %s\n  expected: [%s]\n  got:      [%s]", func2str (f), expected, err.message);
    end
    return;
  end
  error ("assert_mex_error: %s did not fail (expected [%s])", func2str (f), expected);
end
