// Values fixed when the bundle is built (frontend/.env, overridable from the
// environment of `npm run build`). Modules that own a value shape it themselves.
export const buildSettings = {
  backendOrigin: import.meta.env.VITE_BACKEND_ORIGIN ?? '',
  microsoftClientId: import.meta.env.VITE_MICROSOFT_CLIENT_ID ?? '',
} as const;
