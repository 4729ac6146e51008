import { createTheme } from "@mantine/core";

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
    // A field's hint in a grey dark enough for AA contrast (Mantine's dimmed grey is not).
    InputWrapper: { styles: { description: { color: "var(--mantine-color-gray-7)" } } },
    Checkbox: { styles: { description: { color: "var(--mantine-color-gray-7)" } } },
    Notification: {
      defaultProps: { closeButtonProps: { "aria-label": "×" } },
      styles: { description: { color: "var(--mantine-color-gray-8)" } },
    },
  },
});
