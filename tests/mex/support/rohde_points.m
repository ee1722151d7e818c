function out = rohde_points (p, pts, rule)
  % out = rohde_points (p, pts, rule): the 15-parameter Rohde transform of
  % the rows of PTS (N x 3), computed in the class of PTS (p converted to
  % it). RULE names the warped axis from p(15) truncated: 'named' warps x, y
  % or z for 1, 2, 3 and nothing else; 'y_default' warps x for 1, z for 3 and
  % y for any other value.
  p = cast (p(:)', class (pts));
  if (numel (p) == 6)
    p(7:15) = 0;
  end
  c = cos (p(4:6));
  s = sin (p(4:6));
  R = [c(2)*c(3), c(2)*s(3), s(2);
       -s(1)*s(2)*c(3) - c(1)*s(3), -s(1)*s(2)*s(3) + c(1)*c(3), s(1)*c(2);
       -c(1)*s(2)*c(3) + s(1)*s(3), -c(1)*s(2)*s(3) - s(1)*c(3), c(1)*c(2)];
  out = pts * R' + p(1:3);
  a = out(:, 1); b = out(:, 2); c3 = out(:, 3);
  w = p(7:14);
  d = w(1)*a + w(2)*b + w(3)*c3 + w(4)*a.*b + w(5)*a.*c3 + w(6)*b.*c3 + w(7)*(a.^2 - b.^2) ...
      + w(8)*(2*c3.^2 - a.^2 - b.^2);
  axis = fix (p(15));
  if (axis == 1)
    k = 1;
  elseif (axis == 3)
    k = 3;
  elseif (axis == 2 || strcmp (rule, 'y_default'))
    k = 2;
  else
    k = 0;
  end
  if (k > 0)
    out(:, k) = out(:, k) - d;
  end
end
