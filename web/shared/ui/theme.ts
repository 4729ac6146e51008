import { createTheme, type CSSVariablesResolver } from "@mantine/core";

// Shade 8 of the primary colour keeps white text on buttons and links on white above WCAG AA.
export const theme = createTheme({
  primaryColor: "blue",
  primaryShade: { light: 8, dark: 5 },
  // Transitions stand still for those who ask their system for less motion.
  respectReducedMotion: true,
  defaultRadius: "sm",
  fontFamily: "system-ui, -apple-system, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif",
  headings: { fontWeight: "650", sizes: { h1: { fontSize: "1.5rem", lineHeight: "1.3" } } },
  fontSizes: { md: "0.9375rem" },
  components: {
    Button: { defaultProps: { size: "sm" } },
    TextInput: { defaultProps: { size: "sm" } },
    PasswordInput: { defaultProps: { size: "sm" } },
    // The active entry filled, so its label keeps AA contrast.
    NavLink: { defaultProps: { variant: "filled" } },
    // Light alerts keep their tinted background and border, their title in near-black.
    Alert: { styles: { title: { color: "var(--mantine-color-dark-8)" } } },
    Notification: {
      defaultProps: { closeButtonProps: { "aria-label": "×" } },
      styles: { description: { color: "var(--mantine-color-gray-8)" } },
    },
  },
});

// Field errors, hints and light alert titles in shades that keep AA contrast on white: Mantine's
// own (red 6 for errors, gray 6 for dimmed text, shade 6 titles) fall short of it. Light and
// subtle buttons in the primary colour: their text in shade 9 on a hover of shade 1 (4.8:1);
// Mantine's shade 8 on shade 2 gives 3.3:1, and shade 9 on shade 2 still 4.0:1.
export const contrastVariables: CSSVariablesResolver = () => ({
  variables: {},
  light: {
    "--mantine-color-error": "var(--mantine-color-red-9)",
    "--mantine-color-dimmed": "var(--mantine-color-gray-7)",
    "--mantine-color-blue-light-color": "var(--mantine-color-blue-9)",
    "--mantine-color-blue-light-hover": "var(--mantine-color-blue-1)",
  },
  dark: {},
});
