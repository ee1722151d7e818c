function assert_close (got, want, tol, what)
  % assert_close (got, want, tol, what): GOT has WANT's size and lies within
  % TOL * max (1, max (abs (WANT(:)))) of it everywhere; WHAT names the case
  % in the error.
  if (! isequal (size (got), size (want)))
    error ('%s: size %s, expected %s', what, mat2str (size (got)), mat2str (size (want)));
  end
  err = max (abs (got(:) - want(:)));
  if (! isempty (err) && ! (err <= tol * max (1, max (abs (want(:))))))
    error ('%s: off by %g', what, err);
  end
end
