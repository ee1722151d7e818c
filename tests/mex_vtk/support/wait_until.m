function ok = wait_until (test, seconds)
  % ok = wait_until (test, seconds): calls test () until it returns true or
  % the seconds (default 10) have passed.
  if (nargin < 2)
    seconds = 10;
  end
  start = tic ();
  ok = false;
  while (! ok && toc (start) < seconds)
    ok = test ();
    if (! ok)
      pause (0.05);
    end
  end
end
