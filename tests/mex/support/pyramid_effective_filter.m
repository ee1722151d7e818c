function E = pyramid_effective_filter (rule, F, codes, mode)
  % E = pyramid_effective_filter (rule, F, codes, mode): the effective filter
  % of an edge handler for the position codes [cx cy] in MODE ('reduce' or
  % 'expand'), worked out on the window alone: in reduce mode each window
  % position's weight is what the taps read of a unit sample there after the
  % window is extended by the rule; in expand mode it is the window's sample
  % and its virtual images (the window extended by the rule on the overhanging
  % side) convolved with F.
  if (all (codes == 0))
    E = F;
    return;
  end
  switch (rule)
    case 'dont-compute'
      E = F * ! any (abs (codes) >= 2);
    case 'qreflect2'
      E = fold ('reflect2', F, codes, 'reduce');
    case 'ereflect'
      E = fold ('reflect1', F, codes, 'reduce');
      if (codes(1) != 0)
        r = ifelse_index (codes(1), rows (F));
        E(r, :) *= sqrt (2);
      end
      if (codes(2) != 0)
        c = ifelse_index (codes(2), columns (F));
        E(:, c) *= sqrt (2);
      end
      if (norm (E(:)) > 0)
        E *= norm (F(:)) / norm (E(:));
      end
    otherwise
      E = fold (rule, F, codes, mode);
  end
end

function k = ifelse_index (code, n)
  if (code < 0)
    k = 1;
  else
    k = n;
  end
end

function [lead, trail] = overhang (code)
  % Lines beyond the leading and trailing edge of the window.
  lead = 0;
  trail = 0;
  if (code < 0)
    lead = -code - 1;
  elseif (code > 0)
    trail = code - 1;
  end
end

function E = fold (rule, F, codes, mode)
  [X, Y] = size (F);
  [lx, tx] = overhang (codes(1));
  [ly, ty] = overhang (codes(2));
  E = zeros (X, Y);
  if (strcmp (mode, 'reduce'))
    for q = 1:(X * Y)
      D = zeros (X, Y);
      D(q) = 1;
      P = pyramid_extend (D, [lx ly], [tx ty], rule);
      E(q) = sum (sum (F .* P(tx + (1:X), ty + (1:Y))));
    end
  else
    % The sample's window coordinate, then the window extended on the
    % overhanging side only (zeros elsewhere), as far as the taps reach.
    u = [floor(X / 2) - lx + tx, floor(Y / 2) - ly + ty] + 1;
    D = zeros (X, Y);
    D(u(1), u(2)) = 1;
    lead = [X - 1 - floor(X / 2), Y - 1 - floor(Y / 2)];
    trail = [floor(X / 2), floor(Y / 2)];
    before = lead .* ([codes(1) codes(2)] < 0);
    after = trail .* ([codes(1) codes(2)] > 0);
    P = pyramid_extend (D, before, after, rule);
    Z = zeros (X + lead(1) + trail(1), Y + lead(2) + trail(2));
    Z(lead(1) - before(1) + (1:rows (P)), lead(2) - before(2) + (1:columns (P))) = P;
    E = conv2 (Z, F, 'valid');
  end
end
