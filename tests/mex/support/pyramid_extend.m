function P = pyramid_extend (A, before, after, rule)
  % P = pyramid_extend (A, before, after, rule): A with BEFORE = [rows cols]
  % lines added on its leading sides and AFTER on its trailing sides, each
  % outside position read by RULE: 'zero', 'repeat' (the edge), 'reflect1'
  % (mirror about the edge sample), 'reflect2' (about the half-sample
  % boundary), 'extend' (2 * edge - reflect1 mirror, in a corner a point
  % reflection through the corner sample) or 'circular'.
  [m, n] = size (A);
  ix = (1 - before(1)):(m + after(1));
  iy = (1 - before(2)):(n + after(2));
  clampi = @(i, s) min (max (i, 1), s);
  mirror1 = @(i, s) (i < 1) .* (2 - i) + (i > s) .* (2 * s - i) + (i >= 1 & i <= s) .* i;
  mirror2 = @(i, s) (i < 1) .* (1 - i) + (i > s) .* (2 * s + 1 - i) + (i >= 1 & i <= s) .* i;
  switch (rule)
    case 'zero'
      P = zeros (numel (ix), numel (iy));
      P(before(1) + (1:m), before(2) + (1:n)) = A;
    case 'repeat'
      P = A(clampi (ix, m), clampi (iy, n));
    case 'reflect1'
      P = A(mirror1 (ix, m), mirror1 (iy, n));
    case {'reflect2', 'qreflect2'}
      P = A(mirror2 (ix, m), mirror2 (iy, n));
    case 'extend'
      P = 2 * A(clampi (ix, m), clampi (iy, n)) - A(mirror1 (ix, m), mirror1 (iy, n));
    case 'circular'
      P = A(mod (ix - 1, m) + 1, mod (iy - 1, n) + 1);
    otherwise
      error ('pyramid_extend: no rule %s', rule);
  end
end
