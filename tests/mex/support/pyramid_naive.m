function R = pyramid_naive (mode, A, F, rule, step, start, stop, R)
  % R = pyramid_naive ('reduce', IMAGE, F, rule, step, start, stop): the
  % correlation at every grid sample, one sample at a time, each window
  % clamped into the image and weighted by its effective filter.
  % R = pyramid_naive ('expand', IMAGE, F, rule, step, start, stop, RES): RES
  % plus every sample of IMAGE spread through its window's effective filter.
  % START and STOP are 1-based as the modules take them.
  [X, Y] = size (F);
  xs = start(1):step(1):stop(1);
  ys = start(2):step(2):stop(2);
  if (strcmp (mode, 'reduce'))
    target = size (A);
    R = zeros (numel (xs), numel (ys));
  else
    target = size (R);
  end
  for j = 1:numel (ys)
    [cy, oy] = place (ys(j) - 1, Y, target(2));
    for i = 1:numel (xs)
      [cx, ox] = place (xs(i) - 1, X, target(1));
      E = pyramid_effective_filter (rule, F, [cx cy], mode);
      if (strcmp (mode, 'reduce'))
        R(i, j) = sum (sum (E .* A(ox + (1:X), oy + (1:Y))));
      else
        R(ox + (1:X), oy + (1:Y)) += A(i, j) * E;
      end
    end
  end
end

function [code, clamped] = place (p, f, n)
  % Position code and clamped origin (0-based) of the window of sample p.
  o = p - floor (f / 2);
  code = 0;
  clamped = o;
  if (f == 1)
    return;
  elseif (o <= 0)
    code = o - 1;
    clamped = 0;
  elseif (o >= n - f)
    code = o - (n - f) + 1;
    clamped = n - f;
  end
end
